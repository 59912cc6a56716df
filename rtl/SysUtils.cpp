#include "rtl/SysUtils.h"

#include "rtl/Hex.h"
#include "rtl/Platform.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <system_error>

namespace {

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Hex digits after a prefix: at most eight significant ones, leading zeros free.
bool ParseHexDigits(const std::string& text, size_t i, int32_t& value)
{
    // A prefix with nothing after it, such as "$", is not a number.
    if (i == text.size()) return false;
    uint32_t acc = 0;
    int significant = 0;
    for (; i < text.size(); ++i) {
        const int d = HexDigitValue(text[i]);
        if (d < 0) return false;
        // Zeros are skipped only until the first significant digit, so "$000000001F" is 31 and
        // "$0" leaves acc at 0.
        if (significant == 0 && d == 0) continue;
        // Checked before the shift, so no set bit can be pushed out of the 32-bit accumulator.
        if (++significant > 8) return false;
        acc = (acc << 4) | static_cast<uint32_t>(d);
    }
    value = static_cast<int32_t>(acc);  // the 32 bits, so $FFFFFFFF is -1
    return true;
}

bool ParseDecimal(const std::string& text, size_t i, int32_t& value)
{
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    if (i == text.size()) return false;
    // The negative range reaches one further: "-2147483648" is accepted while "2147483648" is not.
    const int64_t limit = negative ? 2147483648LL : 2147483647LL;
    int64_t acc = 0;
    for (; i < text.size(); ++i) {
        if (!IsDigit(text[i])) return false;
        acc = acc * 10 + (text[i] - '0');
        // Testing after each digit keeps acc below about 2.2e10, so even a very long digit string
        // cannot overflow the 64-bit sum.
        if (acc > limit) return false;
    }
    value = static_cast<int32_t>(negative ? -acc : acc);
    return true;
}

// A finite non-negative value as decimal digits: value = 0.Digits * 10^Exponent,
// Digits without leading or trailing zeros (empty for zero).
struct TDecimal {
    std::string Digits;
    int Exponent = 0;
};

TDecimal Decompose(long double magnitude)
{
    TDecimal d;
    if (magnitude == 0) return d;
    // Enough digits that rounding at any place we use sees the value's own digits.
    char buffer[128];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, magnitude, std::chars_format::scientific, 60);
    const std::string text(buffer, result.ptr);  // d.ddd...e+XX
    const size_t e = text.find('e');
    d.Digits = text.substr(0, 1) + text.substr(2, e - 2);
    d.Exponent = std::stoi(text.substr(e + 1)) + 1;
    d.Digits.erase(d.Digits.find_last_not_of('0') + 1);
    return d;
}

// Keeps the first `keep` digits, rounding half away from zero.
void RoundDigits(TDecimal& d, int keep)
{
    // The rounding place lies at least one position left of the first digit, so the value is under
    // half a unit there: 0.004 to one decimal has keep -1 and becomes zero. With keep 0 the first
    // digit still decides, so 0.06 becomes 0.1.
    if (keep < 0) {
        d.Digits.clear();
        return;
    }
    if (static_cast<size_t>(keep) >= d.Digits.size()) return;
    const bool up = d.Digits[keep] >= '5';
    d.Digits.resize(keep);
    // The carry runs left through nines. If it passes the first digit, a new leading 1 raises the
    // exponent: 9.99 kept to two digits goes "99", "00", "100" with Exponent 2, and is trimmed
    // below to "1", meaning 10.
    if (up) {
        int k = keep - 1;
        while (k >= 0 && d.Digits[k] == '9') d.Digits[k--] = '0';
        if (k < 0) {
            d.Digits.insert(d.Digits.begin(), '1');
            ++d.Exponent;
        } else {
            ++d.Digits[k];
        }
    }
    const size_t last = d.Digits.find_last_not_of('0');
    d.Digits.erase(last == std::string::npos ? 0 : last + 1);
}

// Scientific form: d[<sep>ddd]E<exponent>, trailing zeros dropped.
std::string GeneralForm(bool negative, const TDecimal& d, char separator)
{
    // Digits must not be empty here; the caller returns earlier for a value that rounds to zero.
    std::string out = negative ? "-" : "";
    out += d.Digits[0];
    if (d.Digits.size() > 1) {
        out += separator;
        out += d.Digits.substr(1);
    }
    out += 'E';
    out += std::to_string(d.Exponent - 1);
    return out;
}

char& SeparatorSlot()
{
    // Initialised on first use, so the system is asked once. A later assignment through the
    // returned reference therefore stays in force.
    static char separator = rtlplatform::SystemDecimalSeparator();
    return separator;
}

}  // namespace

bool TryStrToInt(const std::string& text, int32_t& value)
{
    size_t i = 0;
    while (i < text.size() && text[i] == ' ') ++i;
    if (i == text.size()) return false;
    const char c = text[i];
    // Prefixes are tested before any sign, so a signed hex text such as "-$10" falls to the
    // decimal parser and is rejected at the '$'.
    if (c == '$' || c == 'x' || c == 'X') return ParseHexDigits(text, i + 1, value);
    if (c == '0' && i + 1 < text.size() && (text[i + 1] == 'x' || text[i + 1] == 'X'))
        return ParseHexDigits(text, i + 2, value);
    return ParseDecimal(text, i, value);
}

int32_t StrToInt(const std::string& text)
{
    int32_t value = 0;
    if (!TryStrToInt(text, value)) throw EConvertError("'" + text + "' is not a valid integer value");
    return value;
}

bool TryStrToFloat(const std::string& text, long double& value, char decimalSeparator)
{
    size_t begin = 0;
    size_t end = text.size();
    while (begin < end && text[begin] == ' ') ++begin;
    while (end > begin && text[end - 1] == ' ') --end;

    size_t i = begin;
    bool negative = false;
    if (i < end && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    std::string intDigits;
    std::string fracDigits;
    while (i < end && IsDigit(text[i])) intDigits += text[i++];
    if (i < end && text[i] == decimalSeparator) {
        ++i;
        while (i < end && IsDigit(text[i])) fracDigits += text[i++];
    }
    if (intDigits.empty() && fracDigits.empty()) return false;

    long long exponent = 0;
    if (i < end && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        bool exponentNegative = false;
        if (i < end && (text[i] == '+' || text[i] == '-')) {
            exponentNegative = text[i] == '-';
            ++i;
        }
        const size_t start = i;
        while (i < end && IsDigit(text[i])) {
            // Far beyond any long double; capped so the sum cannot overflow.
            exponent = std::min(exponent * 10 + (text[i] - '0'), 100000000LL);
            ++i;
        }
        // An exponent mark needs at least one digit: "1e" and "1e+" fail.
        if (i == start) return false;
        if (exponentNegative) exponent = -exponent;
    }
    if (i != end) return false;

    // Digits and a power of ten without a decimal point: strtold reads this
    // the same in every C locale, at long double precision on every platform.
    const std::string digits = intDigits + fracDigits;
    // Each fraction digit moved into the whole number lowers the exponent by one: "12.5e3" becomes
    // "125e2".
    const std::string plain = digits + "e" + std::to_string(exponent - static_cast<long long>(fracDigits.size()));
    char* parsedEnd = nullptr;
    errno = 0;
    const long double magnitude = std::strtold(plain.c_str(), &parsedEnd);
    if (parsedEnd != plain.c_str() + plain.size()) return false;
    if (errno == ERANGE && std::isinf(magnitude)) return false;  // overflow; an underflow gives 0 or a denormal
    if (!std::isfinite(magnitude)) return false;
    value = negative ? -magnitude : magnitude;
    return true;
}

long double StrToFloat(const std::string& text, char decimalSeparator)
{
    long double value = 0;
    if (!TryStrToFloat(text, value, decimalSeparator))
        throw EConvertError("'" + text + "' is not a valid floating point value");
    return value;
}

long double StrToFloat(const std::string& text)
{
    return StrToFloat(text, DecimalSeparator());
}

std::string UIntToStr(uint64_t value)
{
    return std::to_string(value);
}

std::string IntToStr(int32_t value)
{
    return std::to_string(value);
}

std::string IntToHex(uint32_t value, int minDigits)
{
    std::string out;
    do {
        out.insert(out.begin(), UpperHexDigits[value & 0xF]);
        value >>= 4;
    } while (value != 0);
    if (static_cast<int>(out.size()) < minDigits) out.insert(0, static_cast<size_t>(minDigits) - out.size(), '0');
    return out;
}

std::string FloatToStrFixed(long double value, int precision, int digits, char decimalSeparator)
{
    if (std::isnan(value)) return "NAN";
    if (std::isinf(value)) return value < 0 ? "-INF" : "INF";
    precision = std::clamp(precision, 1, 18);
    digits = std::clamp(digits, 0, 18);

    const bool negative = std::signbit(value);
    TDecimal d = Decompose(std::fabs(value));
    // Exponent + digits counts the digits down to the last decimal shown, and precision may cut
    // that shorter. With 2 decimals, 1234.567 keeps six digits at precision 6 and gives 1234.57;
    // at precision 5 it keeps five and gives 1234.60.
    RoundDigits(d, std::min(precision, d.Exponent + digits));
    if (d.Digits.empty()) {
        // Zero, or rounded to zero: no minus sign for a value that shows as 0.
        return digits > 0 ? "0" + std::string(1, decimalSeparator) + std::string(static_cast<size_t>(digits), '0')
                          : "0";
    }
    // Tested after rounding, because a carry can add a digit: 99999.9 with precision 5 rounds to
    // 100000 and comes out as "1E5".
    if (d.Exponent > precision) return GeneralForm(negative, d, decimalSeparator);

    std::string out = negative ? "-" : "";
    // Positions outside the stored digits read as '0'. This restores trimmed trailing zeros and,
    // through negative indexes, the zeros after the separator in small values: 0.05 has Exponent
    // -1, so its decimals come from indexes -1 and 0.
    const auto digitAt = [&d](int index) {
        return index >= 0 && static_cast<size_t>(index) < d.Digits.size() ? d.Digits[index] : '0';
    };
    if (d.Exponent <= 0) {
        out += '0';
    } else {
        for (int k = 0; k < d.Exponent; ++k) out += digitAt(k);
    }
    if (digits > 0) {
        out += decimalSeparator;
        for (int k = 0; k < digits; ++k) out += digitAt(d.Exponent + k);
    }
    return out;
}

std::string FloatToStrFixed(long double value, int precision, int digits)
{
    return FloatToStrFixed(value, precision, digits, DecimalSeparator());
}

char DecimalSeparator()
{
    return SeparatorSlot();
}

void SetDecimalSeparator(char separator)
{
    SeparatorSlot() = separator;
}

std::string PrintableText(const std::string& text, size_t maxBytes)
{
    std::string out;
    size_t i = 0;
    for (; i < text.size() && i < maxBytes; ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        unsigned code = 0x100;  // none
        if (c < 0x20 || c == 0x7F)
            code = c;
        else if (c == 0xC2 && i + 1 < text.size()) {
            const auto next = static_cast<unsigned char>(text[i + 1]);
            if (next >= 0x80 && next <= 0x9F) {
                code = next;
                ++i;
            }
        }
        if (code < 0x100) {
            out += "\\x";
            out += UpperHexDigits[code >> 4];
            out += UpperHexDigits[code & 0xF];
        } else {
            out += static_cast<char>(c);
        }
    }
    if (i < text.size()) {
        // Do not end inside a UTF-8 sequence: drop a last character cut short.
        size_t lead = out.size();
        while (lead > 0 && (static_cast<unsigned char>(out[lead - 1]) & 0xC0) == 0x80) --lead;
        if (lead > 0) {
            const auto c = static_cast<unsigned char>(out[lead - 1]);
            const size_t need = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
            if (need > 1 && out.size() - (lead - 1) < need) out.resize(lead - 1);
        }
        out += "...";
    }
    return out;
}
