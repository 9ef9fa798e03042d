/*
 * Checks number and text conversions in both directions, then the wording of displayed errors. The
 * cases are tables of input and exact expected result, compared without tolerance, so the last
 * digit matters. The final test joins the two halves: a conversion error thrown inside Guarded
 * must come out as finished display text.
 */
#include "platform/Guarded.h"
#include "platform/Conversions.h"
#include "platform/Errors.h"
#include "support/Scopes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

using namespace platform;

struct AcceptedText {
    const char* text;
    double value;
};

TEST(StrToFloat, AcceptsDecimalNumbers)
{
    const AcceptedText cases[] = {
        {"10000", 10000},   {"2500.5", 2500.5}, {"  42  ", 42},  {"+7", 7},       {"-3.25", -3.25},
        {"1e3", 1000},      {"1E+3", 1000},     {"2.5e-3", 0.0025}, {".5", 0.5},  {"5.", 5},
        {"0", 0},           {"1e-400", 0},      {"00012", 12},   {"1.7976931348623157e308", 1.7976931348623157e308},
    };
    for (const AcceptedText& c : cases) {
        // Starts at -1, which no case expects, so a conversion that reports success without
        // storing a result fails the comparison.
        double value = -1;
        EXPECT_TRUE(TryStrToFloat(c.text, value)) << c.text;
        EXPECT_EQ(value, c.value) << c.text;
        EXPECT_EQ(StrToFloat(c.text), std::strtod(c.text, nullptr)) << c.text;
    }
}

TEST(StrToFloat, RejectsEverythingElseWithTheConversionError)
{
    // Several of these would pass strtod, such as 0x10, inf and nan. Spaces around a number are
    // accepted, but a tab or newline is not, and overflow (1e999) is an error while underflow
    // (1e-400, above) gives 0.
    const char* cases[] = {"", " ", "abc", "1,5", "1.5.2", "e5", "1e", "1e+", "--1", "+-1", "1 0",
                           "0x10", "inf", "nan", "1e999", "\t1", "1\n", ".", "-", "١"};
    for (const char* text : cases) {
        try {
            StrToFloat(text);
            ADD_FAILURE() << "accepted '" << text << "'";
        } catch (const ConversionError& error) {
            EXPECT_EQ(error.Message(), std::string("'") + text + "' is not a valid floating point value");
        }
    }
}

struct FormattedFloat {
    double value;
    const char* text;
};

TEST(FloatToStr, GeneralFormatWithFifteenDigits)
{
    // Rounding to fifteen digits comes before the choice of notation: 999999999999999.9 rounds up
    // to a sixteen-digit integer and so prints as 1E15. At the small end 0.00001 is still fixed
    // and 0.000001 is not.
    const FormattedFloat cases[] = {
        {10000, "10000"},
        {2500.5, "2500.5"},
        {10000000.0 / 3333, "3000.300030003"},
        {10000.0 / 3, "3333.33333333333"},
        {0, "0"},
        {-1.5, "-1.5"},
        {1e20, "1E20"},
        {123456789012345.0, "123456789012345"},
        {1234567890123456.0, "1.23456789012346E15"},
        {0.00001, "0.00001"},
        {0.000001, "1E-6"},
        {1.5e-7, "1.5E-7"},
        {0.1, "0.1"},
        {999999999999999.9, "1E15"},
    };
    for (const FormattedFloat& c : cases)
        EXPECT_EQ(FloatToStr(c.value), c.text) << c.value;
}

TEST(FloatToStr, RoundTripsToFifteenSignificantDigits)
{
    const double values[] = {10000.0 / 3333 * 1000, 1.0 / 7, 6.02214076e23, -2.718281828459045, 1e-300, 4e-5};
    for (double value : values) {
        char rounded[64];
        // One digit before the point and fourteen after it make the fifteen significant digits
        // that FloatToStr keeps.
        std::snprintf(rounded, sizeof rounded, "%.14e", value);
        EXPECT_EQ(StrToFloat(FloatToStr(value)), std::strtod(rounded, nullptr)) << value;
    }
}

TEST(IntegerText, DecimalAndHexadecimal)
{
    EXPECT_EQ(UIntToStr(0), "0");
    EXPECT_EQ(UIntToStr(4294967295u), "4294967295");
    EXPECT_EQ(IntToHex(0x0A, 2), "0A");
    EXPECT_EQ(IntToHex(0x8000, 4), "8000");
    EXPECT_EQ(IntToHex(0x5, 4), "0005");
    // The width is a minimum: a longer value keeps all its digits.
    EXPECT_EQ(IntToHex(0xABCDE, 4), "ABCDE");
    EXPECT_EQ(IntToHex(1, 1), "1");
}

TEST(ErrorDisplay, AppendsAFullStopOnlyAfterCharactersThatSortAfterIt)
{
    // The last character decides by its code: 'e' and '0' sort after '.', so a stop is added; '!',
    // ')' and '.' itself do not. Empty text stays empty.
    EXPECT_EQ(ErrorDisplayText("'abc' is not a valid floating point value"),
              "'abc' is not a valid floating point value.");
    EXPECT_EQ(ErrorDisplayText("Cannot create file Log.txt"), "Cannot create file Log.txt.");
    EXPECT_EQ(ErrorDisplayText("Pixel (5,-1) is off the bitmap."), "Pixel (5,-1) is off the bitmap.");
    EXPECT_EQ(ErrorDisplayText("Done!"), "Done!");
    EXPECT_EQ(ErrorDisplayText("(x)"), "(x)");
    EXPECT_EQ(ErrorDisplayText("value 0"), "value 0.");
    EXPECT_EQ(ErrorDisplayText(""), "");
}

TEST(ErrorDisplay, GuardShowsTheErrorAndSwallowsIt)
{
    const ErrorDisplayCapture errors;
    Guarded([] { throw ConversionError("'x' is not a valid floating point value"); });
    // An int carries no message, so the guard falls back to a fixed text.
    Guarded([] { throw 42; });
    const std::vector<std::string>& shown = errors.Shown();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0], "'x' is not a valid floating point value.");
    EXPECT_EQ(shown[1], "Unknown error.");
}
