#include "freeformat.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sys/stat.h>

namespace kovira {

void TextCursor::skipLineEnd()
{
  if (m_pos < m_text.size() && m_text[m_pos] == '\r') {
    ++m_pos;
    if (m_pos < m_text.size() && m_text[m_pos] == '\n')
      ++m_pos;
    ++m_line;
  } else if (m_pos < m_text.size() && m_text[m_pos] == '\n') {
    ++m_pos;
    ++m_line;
  }
}

bool TextCursor::getLine(std::string& line)
{
  line.clear();
  if (m_pos >= m_text.size())
    return false;
  std::size_t start = m_pos;
  while (m_pos < m_text.size() && m_text[m_pos] != '\r' &&
         m_text[m_pos] != '\n')
    ++m_pos;
  line.assign(m_text.substr(start, m_pos - start));
  m_itemLine = m_line;
  skipLineEnd();
  return true;
}

namespace {
bool isBlank(char c)
{
  return c == ' ' || c == '\t';
}
bool isLineEnd(char c)
{
  return c == '\r' || c == '\n';
}
} // namespace

bool TextCursor::nextItem(std::string& item)
{
  item.clear();
  while (m_pos < m_text.size()) {
    char c = m_text[m_pos];
    if (isBlank(c))
      ++m_pos;
    else if (isLineEnd(c))
      skipLineEnd();
    else
      break;
  }
  if (m_pos >= m_text.size())
    return false;
  m_itemLine = m_line;
  std::size_t start = m_pos;
  while (m_pos < m_text.size() && m_text[m_pos] != ',' &&
         !isBlank(m_text[m_pos]) && !isLineEnd(m_text[m_pos]))
    ++m_pos;
  item.assign(m_text.substr(start, m_pos - start));
  while (m_pos < m_text.size() && isBlank(m_text[m_pos]))
    ++m_pos;
  if (m_pos < m_text.size() && m_text[m_pos] == ',')
    ++m_pos;
  while (m_pos < m_text.size() && isBlank(m_text[m_pos]))
    ++m_pos;
  skipLineEnd();
  return true;
}

bool TextCursor::atEnd() const
{
  for (std::size_t i = m_pos; i < m_text.size(); ++i)
    if (!isBlank(m_text[i]) && !isLineEnd(m_text[i]))
      return false;
  return true;
}

bool readWholeFile(const std::string& path,
                   std::size_t maxBytes,
                   std::string& out,
                   std::string& reason)
{
  struct stat st
  {};
  if (::stat(path.c_str(), &st) != 0) {
    reason = std::strerror(errno);
    return false;
  }
  if (!S_ISREG(st.st_mode)) {
    reason = "not a regular file";
    return false;
  }
  if (static_cast<unsigned long long>(st.st_size) > maxBytes) {
    reason = "larger than " + std::to_string(maxBytes / 1024) + " KiB";
    return false;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    reason = std::strerror(errno);
    return false;
  }
  out.assign(static_cast<std::size_t>(st.st_size), '\0');
  in.read(out.data(), static_cast<std::streamsize>(out.size()));
  out.resize(static_cast<std::size_t>(in.gcount()));
  // A file that grew while we read it is cut at maxBytes.
  return true;
}

std::string quotedItem(const std::string& item)
{
  std::string shown;
  for (char c : item.substr(0, 40)) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20u || u == 0x7Fu) {
      const char* hex = "0123456789ABCDEF";
      shown += "\\x";
      shown += hex[u >> 4];
      shown += hex[u & 0xFu];
    } else {
      shown += c;
    }
  }
  if (item.size() > 40)
    shown += "...";
  return "\"" + shown + "\"";
}

} // namespace kovira
