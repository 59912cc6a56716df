// The integer text rule on any text, against a literal reading of the rule
// written here: the same verdict and value, StrToInt's error naming the
// text, and every accepted value reading back from its own decimal and
// hexadecimal text.

#include "fuzz/FuzzCheck.h"
#include "rtl/SysUtils.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace {

const std::string kDecimalDigits = "0123456789";
const std::string kHexDigits = "0123456789abcdefABCDEF";

std::string WithoutLeadingZeros(const std::string& digits)
{
    const size_t first = digits.find_first_not_of('0');
    return first == std::string::npos ? std::string() : digits.substr(first);
}

// Spaces, then either a hex prefix and hex digits (at most eight that are
// significant) or an optional sign and decimal digits within 32 signed bits;
// nothing after.
std::optional<int32_t> ReadByTheRule(const std::string& text)
{
    const size_t start = text.find_first_not_of(' ');
    if (start == std::string::npos) return std::nullopt;
    const std::string rest = text.substr(start);

    size_t hexAt = 0;
    if (rest[0] == '$' || rest[0] == 'x' || rest[0] == 'X')
        hexAt = 1;
    else if (rest.size() >= 2 && rest[0] == '0' && (rest[1] == 'x' || rest[1] == 'X'))
        hexAt = 2;
    if (hexAt > 0) {
        const std::string digits = rest.substr(hexAt);
        if (digits.empty() || digits.find_first_not_of(kHexDigits) != std::string::npos) return std::nullopt;
        const std::string significant = WithoutLeadingZeros(digits);
        if (significant.size() > 8) return std::nullopt;
        const unsigned long bits = significant.empty() ? 0 : std::stoul(significant, nullptr, 16);
        return static_cast<int32_t>(static_cast<uint32_t>(bits));
    }

    const bool negative = rest[0] == '-';
    const std::string digits = rest.substr(rest[0] == '+' || rest[0] == '-' ? 1 : 0);
    if (digits.empty() || digits.find_first_not_of(kDecimalDigits) != std::string::npos) return std::nullopt;
    const std::string significant = WithoutLeadingZeros(digits);
    if (significant.size() > 10) return std::nullopt;
    const long long magnitude = significant.empty() ? 0 : std::stoll(significant);
    const long long value = negative ? -magnitude : magnitude;
    if (value < INT32_MIN || value > INT32_MAX) return std::nullopt;
    return static_cast<int32_t>(value);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::optional<int32_t> expected = ReadByTheRule(text);

    int32_t value = 12345;
    const bool accepted = TryStrToInt(text, value);
    FUZZ_CHECK(accepted == expected.has_value(), "verdict on " + Shown(text));
    if (accepted) FUZZ_CHECK(value == *expected, "value of " + Shown(text) + " is " + std::to_string(value));

    try {
        const int32_t raised = StrToInt(text);
        FUZZ_CHECK(accepted && raised == value, "StrToInt accepted " + Shown(text));
    } catch (const EConvertError& error) {
        FUZZ_CHECK(!accepted, "StrToInt refused " + Shown(text));
        // what() is C text: a NUL in the text ends the message there.
        const std::string message = "'" + text + "' is not a valid integer value";
        FUZZ_CHECK(error.what() == std::string(message.c_str()), "message " + Shown(error.what()));
    }

    if (accepted) {
        FUZZ_CHECK(StrToInt(IntToStr(value)) == value, "decimal text of " + std::to_string(value));
        FUZZ_CHECK(StrToInt("$" + IntToHex(static_cast<uint32_t>(value), 8)) == value,
                   "hex text of " + std::to_string(value));
    }
    return 0;
}
