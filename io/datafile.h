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
};

constexpr std::size_t MaxDataFileBytes = std::size_t{ 4 } * 1024 * 1024;

// Parses the whole text. Throws Failure (with the line number) for fewer than
// two lines, more than 200 pairs, an odd count of numbers or an item that is
// not a number. Blanks and line ends after the last pair are accepted.
DataFile parseDataFile(std::string_view text);

} // namespace kovira
