#include "FloatTextCheck.h"

#include "platform/Conversions.h"
#include "platform/Errors.h"

#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <locale.h>
#include <regex>
#include <string>

namespace {

std::string Printable(const std::string& text)
{
    std::string out;
    for (unsigned char c : text) {
        if (c >= 0x20 && c < 0x7F && c != '\\') {
            out += char(c);
        } else {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\x%02X", c);
            out += escape;
        }
    }
    return out;
}

[[noreturn]] void Fail(const std::string& what, const std::string& input)
{
    std::fprintf(stderr, "FloatTextCheck: %s\n  input: \"%s\" (%zu bytes)\n", what.c_str(), Printable(input).c_str(),
                 input.size());
    std::abort();
}

bool SameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// strtod in the C locale: the reference for every accepted text.
double ReferenceStrtod(const std::string& text)
{
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", nullptr);
    return strtod_l(text.c_str(), nullptr, cLocale);
}

std::string RegexEscaped(char c) { return std::string(1, '\\') + c; }

// The grammar of typed numbers, written independently of the converter:
// blanks, an optional sign, digits with at most one decimal separator and at
// least one digit, an optional exponent, blanks.
const std::regex& NumberGrammar(char separator)
{
    static const std::regex grammar(" *[+-]?([0-9]+(" + RegexEscaped(separator) + "[0-9]*)?|" +
                                    RegexEscaped(separator) + "[0-9]+)([eE][+-]?[0-9]+)? *");
    return grammar;
}

// The general format's output: sign, digits, an optional separator with
// digits, an optional exponent "E" with an optional minus and digits.
const std::regex& FormatGrammar(char separator)
{
    static const std::regex grammar("-?([0-9]+)(" + RegexEscaped(separator) + "([0-9]+))?(E(-?[0-9]+))?");
    return grammar;
}

// The regular expressions recurse once per character: long texts are left to
// the other checks.
constexpr size_t GrammarLimit = 512;

void CheckFormat(double value, const std::string& input)
{
    const std::string text = platform::FloatToStr(value);
    if (std::isnan(value)) {
        if (text != "NAN")
            Fail("NaN formats as '" + text + "'", input);
        return;
    }
    if (std::isinf(value)) {
        if (text != (value < 0 ? "-INF" : "INF"))
            Fail("infinity formats as '" + text + "'", input);
        return;
    }

    // The value at 15 significant digits, and its decimal exponent.
    char rounded[40];
    std::snprintf(rounded, sizeof rounded, "%.14e", value);
    const double expected = ReferenceStrtod(rounded);
    const int exponent = value == 0 ? 0 : std::atoi(std::strchr(rounded, 'e') + 1);

    const char separator = platform::DecimalSeparator();
    std::smatch parts;
    if (!std::regex_match(text, parts, FormatGrammar(separator)))
        Fail("'" + text + "' is not in the general format", input);
    const std::string integer = parts[1], fraction = parts[3];
    const bool scientific = parts[4].matched;
    if (fraction.size() > 0 && fraction.back() == '0')
        Fail("'" + text + "' has a trailing zero", input);
    if (integer.size() > 1 && integer[0] == '0')
        Fail("'" + text + "' has a leading zero", input);
    const std::string digits = integer + fraction;
    const size_t firstSignificant = digits.find_first_not_of('0');
    if (firstSignificant != std::string::npos && digits.size() - firstSignificant > 15)
        Fail("'" + text + "' has more than 15 significant digits", input);
    if (value != 0 && scientific != (exponent >= 15 || exponent < -5))
        Fail("'" + text + "' chose the wrong notation for exponent " + std::to_string(exponent), input);
    if (scientific && (integer.size() != 1 || integer == "0" || std::stoi(parts[5]) != exponent))
        Fail("'" + text + "' is not normalised", input);

    // And back: the same value at 15 digits. Rounding the largest doubles to
    // 15 digits passes the largest double; the conversion refuses those.
    double back = 0;
    const bool accepted = platform::TryStrToFloat(text, back);
    if (std::isinf(expected)) {
        if (accepted)
            Fail("'" + text + "' was read back although it exceeds the double range", input);
        return;
    }
    if (!accepted)
        Fail("'" + text + "' is not read back", input);
    if (back != expected)
        Fail("'" + text + "' reads back as " + rounded + " != " + std::to_string(back), input);
}

}  // namespace

void CheckFloatText(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    const char separator = platform::DecimalSeparator();

    double value = 0;
    const bool accepted = platform::TryStrToFloat(text, value);

    // The raising conversion agrees, with the exact message on rejection.
    try {
        const double raised = platform::StrToFloat(text);
        if (!accepted || !SameBits(raised, value))
            Fail("StrToFloat and TryStrToFloat disagree", text);
    } catch (const platform::ConversionError& error) {
        if (accepted)
            Fail("StrToFloat raised for an accepted text", text);
        if (error.Message() != "'" + text + "' is not a valid floating point value")
            Fail("wrong conversion error: " + Printable(error.Message()), text);
    } catch (...) {
        Fail("StrToFloat raised something other than the conversion error", text);
    }

    // What strtod makes of the text, read with the C locale's point.
    std::string cText = text;
    for (char& c : cText)
        if (c == separator)
            c = '.';
    const double reference = ReferenceStrtod(cText);
    if (accepted) {
        if (!std::isfinite(value) || !SameBits(value, reference))
            Fail("accepted as " + std::to_string(value) + ", strtod gives " + std::to_string(reference), text);
        CheckFormat(value, text);
    }
    if (size <= GrammarLimit) {
        const bool grammatical = std::regex_match(text, NumberGrammar(separator));
        if (accepted != (grammatical && std::isfinite(reference)))
            Fail(accepted ? "accepted outside the grammar" : "rejected a finite number of the grammar", text);
    }

    // Any double, from the input's first bytes.
    if (size >= sizeof(double)) {
        double raw;
        std::memcpy(&raw, data, sizeof raw);
        CheckFormat(raw, text);
    }
}
