#include "conversions.h"

#include "failure.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <system_error>

namespace kovira {

namespace {

bool isBlank(char c)
{
  return c == ' ' || c == '\t';
}

bool isDigit(char c)
{
  return c >= '0' && c <= '9';
}

std::string_view trimBlanks(std::string_view t)
{
  while (!t.empty() && isBlank(t.front()))
    t.remove_prefix(1);
  while (!t.empty() && isBlank(t.back()))
    t.remove_suffix(1);
  return t;
}

// Length of the longest prefix of t that is a decimal number, 0 if none.
std::size_t decimalPrefix(std::string_view t)
{
  std::size_t i = 0;
  if (i < t.size() && (t[i] == '+' || t[i] == '-'))
    ++i;
  std::size_t digits = 0;
  while (i < t.size() && isDigit(t[i])) {
    ++i;
    ++digits;
  }
  if (i < t.size() && t[i] == '.') {
    ++i;
    while (i < t.size() && isDigit(t[i])) {
      ++i;
      ++digits;
    }
  }
  if (digits == 0)
    return 0;
  std::size_t end = i;
  if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    std::size_t j = i + 1;
    if (j < t.size() && (t[j] == '+' || t[j] == '-'))
      ++j;
    std::size_t expDigits = 0;
    while (j < t.size() && isDigit(t[j])) {
      ++j;
      ++expDigits;
    }
    if (expDigits > 0)
      end = j;
  }
  return end;
}

// from_chars takes no leading '+' and needs a digit before the point; both
// are fine in our decimal form, so normalise before the exact conversion.
template<typename T>
std::optional<T> convertDecimal(std::string_view t)
{
  bool negative = false;
  if (!t.empty() && (t.front() == '+' || t.front() == '-')) {
    negative = t.front() == '-';
    t.remove_prefix(1);
  }
  std::string buf;
  buf.reserve(t.size() + 1);
  if (!t.empty() && t.front() == '.')
    buf.push_back('0');
  buf.append(t);
  T value{};
  auto res = std::from_chars(
    buf.data(), buf.data() + buf.size(), value, std::chars_format::general);
  if (res.ptr != buf.data() + buf.size())
    return std::nullopt;
  if (res.ec == std::errc::result_out_of_range) {
    // Underflow reads as the nearest value (0 or a subnormal); a value too
    // large for the type is no number we can hold.
    double d = std::strtod(buf.c_str(), nullptr);
    if (!std::isfinite(d) ||
        std::fabs(d) > static_cast<double>(std::numeric_limits<T>::max()))
      return std::nullopt;
    value = static_cast<T>(d);
  } else if (res.ec != std::errc()) {
    return std::nullopt;
  }
  return negative ? -value : value;
}

// The digits of v rounded to `digits` significant digits in the %G form,
// with trailing zeros dropped; digits = 0: the shortest digits that read
// back to v.
std::string general(double v, int digits)
{
  if (!std::isfinite(v))
    throw Failure("a result is not a finite number");
  if (v == 0)
    return "0"; // also for -0: no sign on a zero
  char buf[64];
  auto res = digits > 0
               ? std::to_chars(
                   buf, buf + sizeof buf, v, std::chars_format::general, digits)
               : std::to_chars(buf, buf + sizeof buf, v);
  std::string s(buf, res.ptr);
  // to_chars writes "1e-05"; the fields show "1E-05".
  for (auto& c : s)
    if (c == 'e')
      c = 'E';
  return s;
}

// numtext form to signtext form: blank for the sign, no "0" before ".".
std::string toSignForm(std::string s)
{
  bool negative = !s.empty() && s.front() == '-';
  if (negative)
    s.erase(0, 1);
  if (s.size() >= 2 && s[0] == '0' && s[1] == '.')
    s.erase(0, 1);
  return (negative ? "-" : " ") + s;
}

} // namespace

bool isDecimal(std::string_view text)
{
  return !text.empty() && decimalPrefix(text) == text.size();
}

std::optional<float> parseSingle(std::string_view text)
{
  text = trimBlanks(text);
  if (!isDecimal(text))
    return std::nullopt;
  return convertDecimal<float>(text);
}

std::optional<double> parseDouble(std::string_view text)
{
  text = trimBlanks(text);
  if (!isDecimal(text))
    return std::nullopt;
  return convertDecimal<double>(text);
}

double leadnum(std::string_view text)
{
  std::string packed;
  packed.reserve(text.size());
  for (char c : text)
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r')
      packed.push_back(c);
  std::size_t n = decimalPrefix(packed);
  if (n == 0)
    return 0;
  auto v = convertDecimal<double>(std::string_view(packed).substr(0, n));
  if (v)
    return *v;
  // Only a value beyond the double range fails here. It reads as infinite
  // (as strtod gives it), not as 0, so that a reader can refuse it.
  return packed.front() == '-' ? -std::numeric_limits<double>::infinity()
                               : std::numeric_limits<double>::infinity();
}

std::string numtext(float v)
{
  return general(static_cast<double>(v), 7);
}

std::string numtext(double v)
{
  return general(v, 15);
}

std::string roundTripText(double v)
{
  return general(v, 0);
}

std::string numtext(std::int16_t v)
{
  return std::to_string(v);
}

std::string signtext(float v)
{
  return toSignForm(numtext(v));
}

std::string signtext(double v)
{
  return toSignForm(numtext(v));
}

std::string signtext(std::int16_t v)
{
  return toSignForm(numtext(v));
}

std::string printnum(float v)
{
  return signtext(v) + " ";
}

std::string printnum(double v)
{
  return signtext(v) + " ";
}

std::string printnum(std::int16_t v)
{
  return signtext(v) + " ";
}

double floordec(double x, int k)
{
  double scale = std::pow(10.0, k);
  double scaled = x * scale;
  // A value so large that x * 10^k overflows has no fraction to drop.
  if (!std::isfinite(scaled))
    return x;
  return std::floor(scaled) / scale;
}

} // namespace kovira
