/*
 * Converts numbers to and from text with the user's decimal separator. Reading checks the text by
 * hand while building a copy that uses '.', then hands that copy to a strtod fixed to the C
 * locale; the throwing form wraps the one that reports failure. Writing lets snprintf round to 15
 * significant digits, then rearranges those digits into fixed or scientific form.
 */
#include "platform/Conversions.h"

#include "platform/Errors.h"

#include <QLocale>

#include <cerrno>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <locale.h>

namespace platform {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// strtod of a text that uses '.' as its separator, whatever the process
// locale says (Qt sets it from the environment at start-up).
double StrtodC(const char* text, char** end)
{
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", nullptr);
    return strtod_l(text, end, cLocale);
}

}  // namespace

char DecimalSeparator()
{
    const QString point = QLocale::system().decimalPoint();
    // The parser compares single bytes, so a separator that is longer or not ASCII is replaced by
    // '.'.
    return point.size() == 1 && point[0].unicode() < 0x80 ? char(point[0].unicode()) : '.';
}

bool TryStrToFloat(const std::string& text, double& value)
{
    const char separator = DecimalSeparator();
    size_t i = 0;
    const size_t size = text.size();
    while (i < size && text[i] == ' ')
        ++i;
    size_t last = size;
    while (last > i && text[last - 1] == ' ')
        --last;

    // Validate the number's shape and build a C-locale copy of it.
    std::string number;
    number.reserve(last - i);
    if (i < last && (text[i] == '+' || text[i] == '-'))
        number += text[i++];
    // Counts digits on both sides of the separator, so "5." and ".5" pass while a lone separator
    // fails.
    int mantissaDigits = 0;
    while (i < last && IsDigit(text[i])) {
        number += text[i++];
        ++mantissaDigits;
    }
    if (i < last && text[i] == separator) {
        number += '.';
        ++i;
        while (i < last && IsDigit(text[i])) {
            number += text[i++];
            ++mantissaDigits;
        }
    }
    if (mantissaDigits == 0)
        return false;
    if (i < last && (text[i] == 'e' || text[i] == 'E')) {
        number += 'e';
        ++i;
        if (i < last && (text[i] == '+' || text[i] == '-'))
            number += text[i++];
        int exponentDigits = 0;
        while (i < last && IsDigit(text[i])) {
            number += text[i++];
            ++exponentDigits;
        }
        if (exponentDigits == 0)
            return false;
    }
    // Leftover text fails the parse: where the separator is ',', "1.5" stops at the '.'.
    if (i != last)
        return false;

    char* end = nullptr;
    const double parsed = StrtodC(number.c_str(), &end);
    // Overflow arrives as infinity and is refused; value stays untouched on every failure.
    if (end != number.c_str() + number.size() || std::isinf(parsed))
        return false;
    value = parsed;
    return true;
}

double StrToFloat(const std::string& text)
{
    double value = 0;
    if (!TryStrToFloat(text, value))
        throw ConversionError("'" + text + "' is not a valid floating point value");
    return value;
}

std::string FloatToStr(double value)
{
    if (std::isnan(value))
        return "NAN";
    if (std::isinf(value))
        return value < 0 ? "-INF" : "INF";
    // Negative zero also compares equal here, so it loses its sign.
    if (value == 0)
        return "0";

    // 15 significant digits: "d.dddddddddddddde[+-]x".
    char buffer[40];
    std::snprintf(buffer, sizeof buffer, "%.14e", std::fabs(value));
    std::string digits;
    digits += buffer[0];
    digits.append(buffer + 2, buffer + 16);
    // Read after snprintf has rounded, so a carry into the next power of ten is already in the
    // exponent.
    const int exponent = std::atoi(buffer + 17);
    while (digits.size() > 1 && digits.back() == '0')
        digits.pop_back();

    const std::string separator(1, DecimalSeparator());
    std::string result = value < 0 ? "-" : "";
    const bool fixed = exponent < 15 && exponent >= -5;
    if (fixed) {
        if (exponent >= 0) {
            const size_t integerDigits = size_t(exponent) + 1;
            // 1200 has digits "12" and exponent 3, so two zeros are appended; 1234.5 has "12345"
            // and is split after four digits.
            if (digits.size() <= integerDigits) {
                result += digits + std::string(integerDigits - digits.size(), '0');
            } else {
                result += digits.substr(0, integerDigits) + separator + digits.substr(integerDigits);
            }
        } else {
            // 0.00012 has digits "12" and exponent -4, which puts three zeros after the separator.
            result += "0" + separator + std::string(size_t(-exponent - 1), '0') + digits;
        }
    } else {
        result += digits.substr(0, 1);
        if (digits.size() > 1)
            result += separator + digits.substr(1);
        result += "E" + std::to_string(exponent);
    }
    return result;
}

std::string UIntToStr(uint32_t value) { return std::to_string(value); }

std::string IntToHex(uint32_t value, int digits)
{
    char buffer[16];
    // The width is held to 1 through 8, the most a 32-bit value needs: 26 with 4 digits gives
    // "001A".
    std::snprintf(buffer, sizeof buffer, "%0*X", digits < 1 ? 1 : (digits > 8 ? 8 : digits), value);
    return buffer;
}

}  // namespace platform
