// Number <-> text conversions with the runtime library's formats.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

// Decimal text to a 64-bit float: blanks before and after, an optional sign,
// digits with the user's decimal separator, an optional exponent (E or e).
// Anything else, the empty text included, raises ConversionError
// "'<text>' is not a valid floating point value". A value too large for a
// double is rejected the same way.
double StrToFloat(const std::string& text);
// Same rules; false instead of raising.
bool TryStrToFloat(const std::string& text, double& value);

// General format with at most 15 significant digits: no trailing zeros, a
// decimal point only when needed, scientific form ("1E20", "1.5E-7") only
// when the integer part has more than 15 digits or the value is below 1E-5.
std::string FloatToStr(double value);

// Unsigned decimal, no separators.
std::string UIntToStr(uint32_t value);

// Upper-case hexadecimal, left-padded with zeros to at least `digits` digits.
std::string IntToHex(uint32_t value, int digits);

// The user's decimal separator.
char DecimalSeparator();

}  // namespace platform
