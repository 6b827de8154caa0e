#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace kovira {

// A measurement data file: line 1 a comment, line 2 ignored, then
// temperature (K) and susceptibility (emu/mol) pairs as a free-format number
// stream, each number rounded from its text to single precision.
struct DataFile
{
  std::string comment;
  std::vector<float> t;
  std::vector<float> chi;
  std::vector<float> sigma; // a file with errors only
};

constexpr std::size_t MaxDataFileBytes = std::size_t{ 4 } * 1024 * 1024;

// Parses the whole text. Throws Failure (with the line number) for fewer than
// two lines, more than 200 pairs, an odd count of numbers or an item that is
// not a number. Blanks and line ends after the last pair are accepted.
DataFile parseDataFile(std::string_view text);

// A data file with errors: as above, but triples T, chi, sigma of chi
// (emu/mol), one a row; sigma fills DataFile::sigma. Throws Failure (with
// the line number) on the same rules, for a count of numbers that is not
// a multiple of three, and for a sigma that is not positive.
DataFile parseSigmaDataFile(std::string_view text);

} // namespace kovira
