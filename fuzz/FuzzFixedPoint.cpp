// Fixed-point text on every finite double (the width of the stored delay),
// for any precision and number of decimals: the text has the documented
// shape, reads back under the same separator, the value read is the input
// rounded (off by at most half a unit of the last digit kept), and writing
// that value again gives the same text. Input: eight bytes of the double,
// then a byte each for the precision, the decimals and the separator.

#include "fuzz/FuzzCheck.h"
#include "rtl/SysUtils.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// E such that 10^(E-1) <= |v| < 10^E, from the C library's own digits.
int DecimalExponent(long double magnitude)
{
    char text[128];
    std::snprintf(text, sizeof text, "%.70Le", magnitude);
    return std::atoi(std::strchr(text, 'e') + 1) + 1;
}

// Significant digits of a run of digits: from the first non-zero to the
// last non-zero one.
size_t Significant(const std::string& digits)
{
    const size_t first = digits.find_first_not_of('0');
    return first == std::string::npos ? 0 : digits.find_last_not_of('0') - first + 1;
}

// -?d+ with exactly `decimals` decimals after the separator, no leading zero
// but a single one, at most `precision` significant digits, no minus on zero.
bool FixedShape(const std::string& text, int precision, int decimals, char separator)
{
    size_t i = text[0] == '-' ? 1 : 0;
    const size_t wholeAt = i;
    while (i < text.size() && IsDigit(text[i])) ++i;
    const std::string whole = text.substr(wholeAt, i - wholeAt);
    if (whole.empty() || (whole.size() > 1 && whole[0] == '0')) return false;
    std::string fraction;
    if (decimals > 0) {
        if (i >= text.size() || text[i] != separator) return false;
        fraction = text.substr(i + 1);
        if (fraction.size() != static_cast<size_t>(decimals)) return false;
        if (!std::all_of(fraction.begin(), fraction.end(), IsDigit)) return false;
    } else if (i != text.size()) {
        return false;
    }
    const size_t significant = Significant(whole + fraction);
    if (text[0] == '-' && significant == 0) return false;
    return significant <= static_cast<size_t>(precision);
}

// -?d[<sep>d*d]E\d+ with an exponent of at least `precision` (the general form
// is only for values with more digits before the separator than that).
bool GeneralShape(const std::string& text, int precision, char separator)
{
    size_t i = text[0] == '-' ? 1 : 0;
    if (i >= text.size() || text[i] < '1' || text[i] > '9') return false;
    std::string digits(1, text[i++]);
    if (i < text.size() && text[i] == separator) {
        ++i;
        const size_t at = i;
        while (i < text.size() && IsDigit(text[i])) ++i;
        const std::string more = text.substr(at, i - at);
        if (more.empty() || more.back() == '0') return false;
        digits += more;
    }
    if (i >= text.size() || text[i] != 'E') return false;
    const std::string exponent = text.substr(i + 1);
    if (exponent.empty() || !std::all_of(exponent.begin(), exponent.end(), IsDigit)) return false;
    return digits.size() <= static_cast<size_t>(precision) && std::atoi(exponent.c_str()) >= precision;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 11) return 0;
    double input = 0;
    std::memcpy(&input, data, sizeof input);
    if (!std::isfinite(input)) return 0;
    // Beyond the accepted ranges on purpose: they are clamped to 1..18 and 0..18.
    const int askedPrecision = data[8] % 21;
    const int askedDecimals = data[9] % 21;
    const char separator = (data[10] & 1) ? ',' : '.';
    const int precision = std::clamp(askedPrecision, 1, 18);
    const int decimals = std::clamp(askedDecimals, 0, 18);
    const long double v = input;

    char shown[64];
    std::snprintf(shown, sizeof shown, "%.17g", input);
    const std::string story = std::string(shown) + " precision " + std::to_string(askedPrecision) + " decimals "
                              + std::to_string(askedDecimals) + " separator '" + separator + "'";

    const std::string text = FloatToStrFixed(v, askedPrecision, askedDecimals, separator);
    FUZZ_CHECK(!text.empty()
                   && (FixedShape(text, precision, decimals, separator) || GeneralShape(text, precision, separator)),
               Shown(text) + " for " + story);

    long double back = 0;
    FUZZ_CHECK(TryStrToFloat(text, back, separator), Shown(text) + " does not read back, for " + story);

    // The last digit kept is at 10^unit: two decimals, or fewer when the
    // precision runs out first. The reading itself may be off by its own
    // rounding (2^-64 relative), and so may the difference.
    const int unit = v == 0 ? -decimals : std::max(DecimalExponent(std::fabs(v)) - precision, -decimals);
    const long double halfUnit = 0.5L * std::pow(10.0L, static_cast<long double>(unit));
    const long double slack = (std::fabs(v) + std::fabs(back)) * std::ldexp(1.0L, -62);
    FUZZ_CHECK(std::fabs(back - v) <= halfUnit * (1 + 1e-15L) + slack,
               Shown(text) + " is more than half a unit off, for " + story);

    FUZZ_CHECK(FloatToStrFixed(back, askedPrecision, askedDecimals, separator) == text,
               Shown(text) + " written again differs, for " + story);

    // As the settings file stores a delay: precision 8, two decimals; the
    // separator is the only difference between the two forms.
    std::string withPoint = FloatToStrFixed(v, 8, 2, '.');
    const std::string withComma = FloatToStrFixed(v, 8, 2, ',');
    std::replace(withPoint.begin(), withPoint.end(), '.', ',');
    FUZZ_CHECK(withPoint == withComma, Shown(withComma) + " for " + story);
    return 0;
}
