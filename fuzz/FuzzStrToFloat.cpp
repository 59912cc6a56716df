// The real-number text rule on any text, with a point or a comma as the
// decimal separator (the first byte picks it), against a literal reading of
// the rule whose value the C library converts: the same verdict, the same
// long double (sign of zero included), StrToFloat's error naming the text,
// and a text without any separator read alike under both separators.

#include "fuzz/FuzzCheck.h"
#include "rtl/SysUtils.h"

#include <cerrno>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

namespace {

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

std::string Digits(const std::string& text, size_t& i)
{
    const size_t start = i;
    while (i < text.size() && IsDigit(text[i])) ++i;
    return text.substr(start, i - start);
}

// Blanks around; sign; digits with an optional fraction after the
// separator, at least one digit in all; an optional exponent with at least
// one digit. The number is rewritten with a point for strtold (the C locale
// is never changed here). Empty when the text breaks the rule.
std::optional<std::string> CText(const std::string& text, char separator)
{
    const size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos) return std::nullopt;
    const std::string body = text.substr(first, text.find_last_not_of(' ') - first + 1);

    size_t i = 0;
    std::string out;
    if (body[i] == '+' || body[i] == '-') out += body[i++];
    const std::string whole = Digits(body, i);
    std::string fraction;
    if (i < body.size() && body[i] == separator) {
        ++i;
        fraction = Digits(body, i);
    }
    if (whole.empty() && fraction.empty()) return std::nullopt;
    out += (whole.empty() ? "0" : whole) + "." + fraction;
    if (i < body.size() && (body[i] == 'e' || body[i] == 'E')) {
        ++i;
        std::string exponent;
        if (i < body.size() && (body[i] == '+' || body[i] == '-')) exponent += body[i++];
        const std::string exponentDigits = Digits(body, i);
        if (exponentDigits.empty()) return std::nullopt;
        out += "e" + exponent + exponentDigits;
    }
    if (i != body.size()) return std::nullopt;
    return out;
}

bool SameValue(long double a, long double b)
{
    return a == b && std::signbit(a) == std::signbit(b);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0) return 0;
    const char separator = (data[0] & 1) ? ',' : '.';
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);

    // The rule's value, or none for malformed text or an overflow (an
    // underflow reads as zero or a denormal).
    std::optional<long double> expected;
    if (const std::optional<std::string> c = CText(text, separator)) {
        errno = 0;
        const long double v = std::strtold(c->c_str(), nullptr);
        if (std::isfinite(v)) expected = v;
    }

    long double value = 0;
    const bool accepted = TryStrToFloat(text, value, separator);
    const std::string story = Shown(text) + " with separator '" + separator + "'";
    FUZZ_CHECK(accepted == expected.has_value(), "verdict on " + story);
    if (accepted) FUZZ_CHECK(SameValue(value, *expected), "value of " + story);

    try {
        const long double raised = StrToFloat(text, separator);
        FUZZ_CHECK(accepted && SameValue(raised, value), "StrToFloat accepted " + story);
    } catch (const EConvertError& error) {
        FUZZ_CHECK(!accepted, "StrToFloat refused " + story);
        // what() is C text: a NUL in the text ends the message there.
        const std::string message = "'" + text + "' is not a valid floating point value";
        FUZZ_CHECK(error.what() == std::string(message.c_str()), "message " + Shown(error.what()));
    }

    if (text.find_first_of(".,") == std::string::npos) {
        long double other = 0;
        const bool otherAccepted = TryStrToFloat(text, other, separator == '.' ? ',' : '.');
        FUZZ_CHECK(otherAccepted == accepted && (!accepted || SameValue(other, value)), "separator-free " + story);
    }
    return 0;
}
