#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kovira {

// The decimal form accepted by the strict readers: optional sign, digits with
// at most one decimal point (at least one digit), optional exponent part
// (E or e, optional sign, digits). No hex, inf, nan or comma separator.
bool isDecimal(std::string_view text);

// Whole text, less leading and trailing blanks (space, tab), as a decimal
// number rounded directly from the text to single / double precision.
// Empty or other text, and a value beyond the type's range, give nullopt.
std::optional<float> parseSingle(std::string_view text);
std::optional<double> parseDouble(std::string_view text);

// The longest beginning of the text (blanks and line ends removed first) that
// forms a decimal number; 0 when there is none, infinite when it is beyond
// the double range. Never fails.
double leadnum(std::string_view text);

// Number to text: no leading space, "0" before the point below 1, integral
// values without a point; 7 significant digits for a single, 15 for a
// double. Exponent form ("1E-05", "1.234568E+08") when the decimal exponent
// of the rounded value is below -4 or at least the digit count.
// A value that is not finite throws Failure.
std::string numtext(float v);
std::string numtext(double v);
std::string numtext(std::int16_t v);
// The shortest decimal that reads back to the same double, in numtext's
// form ("2.0712345678901234", "1.5E-05", "0" for either zero).
std::string roundTripText(double v);
std::string numtext(int v) = delete;

// As numtext, but a non-negative value gets a leading blank and values below
// 1 in magnitude have no "0" before the point (" .25", "-.25", " 35").
std::string signtext(float v);
std::string signtext(double v);
std::string signtext(std::int16_t v);
std::string signtext(int v) = delete;

// signtext followed by one blank: the form of numbers in the results file.
std::string printnum(float v);
std::string printnum(double v);
std::string printnum(std::int16_t v);
std::string printnum(int v) = delete;

// floor(x * 10^k) / 10^k in double precision (towards minus infinity).
double floordec(double x, int k);

} // namespace kovira
