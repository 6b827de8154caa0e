#pragma once
#include <cstddef>
#include <string>
#include <string_view>

namespace kovira {

// Reads a text held in memory line by line and as a free-format number
// stream, counting lines from 1. CR LF, CR and LF all end a line; the line
// end is not part of the line.
class TextCursor
{
public:
  explicit TextCursor(std::string_view text)
    : m_text(text)
  {
  }

  // The next whole line; false at the end of the text.
  bool getLine(std::string& line);

  // The next item of the number stream: blanks, tabs and line ends before it
  // are skipped; it ends at a comma, a blank, a tab or a line end. Blanks
  // after it and one comma are taken with it, and so is the line end when
  // the line ends there, so line reading goes on with the next line.
  // Returns false (item empty) at the end of the text. An empty item
  // between two commas is returned as "".
  bool nextItem(std::string& item);

  // True when only blanks, tabs and line ends are left.
  bool atEnd() const;

  // Line number of the last line or item returned (1-based).
  int line() const { return m_itemLine; }

private:
  void skipLineEnd();
  std::string_view m_text;
  std::size_t m_pos = 0;
  int m_line = 1;     // line of m_pos
  int m_itemLine = 0; // line of the last item / line returned
};

// Reads a whole file into `out`. Fails (false, with a reason) when it cannot
// be opened, is not a regular file, or is larger than maxBytes.
bool readWholeFile(const std::string& path,
                   std::size_t maxBytes,
                   std::string& out,
                   std::string& reason);

// An item of a file as a message shows it: in double quotes, at most 40
// bytes (then "..."), control bytes (the NULs of UTF-16 text, binary files)
// written \xNN so the message stays readable.
std::string quotedItem(const std::string& item);

} // namespace kovira
