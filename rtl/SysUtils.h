#pragma once
// Text and number rules shared by the whole program: how text becomes a
// number, how numbers become text, and the errors that conversions raise.

#include <cstdint>
#include <stdexcept>
#include <string>

// Base of every error the run-time raises. what() is the text shown to the user.
class Exception : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Raised by a text-to-number conversion that rejects its text.
class EConvertError : public Exception {
public:
    using Exception::Exception;
};

// Integer text rule. Leading spaces are skipped; then either an optional
// "+"/"-" and decimal digits within -2147483648..2147483647, or one of the
// prefixes "$", "x", "X", "0x", "0X" and at most eight significant hex digits
// (leading zeros free) whose 32 bits are the result. Nothing may follow the
// digits. Raises EConvertError "'<text>' is not a valid integer value".
int32_t StrToInt(const std::string& text);
bool TryStrToInt(const std::string& text, int32_t& value);

// Real-number text rule: blanks (spaces) around the number skipped, optional
// sign, digits with an optional fraction after the decimal separator ("1." and
// ".5" are numbers, "." is not), optional exponent ("E"/"e", optional sign,
// digits). Converted at long double precision; a value too small for long
// double reads as zero. Raises EConvertError
// "'<text>' is not a valid floating point value" on malformed text or an
// overflow. The one-argument form uses DecimalSeparator().
long double StrToFloat(const std::string& text);
long double StrToFloat(const std::string& text, char decimalSeparator);
bool TryStrToFloat(const std::string& text, long double& value, char decimalSeparator);

// Unsigned decimal, no sign, no leading zeros; any 64-bit count.
std::string UIntToStr(uint64_t value);
// Signed decimal.
std::string IntToStr(int32_t value);
// Upper-case hexadecimal, zero-padded to at least minDigits digits.
std::string IntToHex(uint32_t value, int minDigits);

// Fixed-point text: rounded (half away from zero) to `digits` decimals and to
// at most `precision` significant digits, exactly `digits` decimals after the
// separator (none and no separator for 0 digits), a minus sign only when the
// text is not zero, no thousands separators. When the value has more than
// `precision` digits before the separator, the general form with at most
// `precision` significant digits: 123456789 with precision 8 is
// "1.2345679E8", 1e8 is "1E8". Infinities and NaN give "INF", "-INF", "NAN".
// Precision is taken within 1..18, digits within 0..18. The three-argument
// form uses DecimalSeparator().
std::string FloatToStrFixed(long double value, int precision, int digits);
std::string FloatToStrFixed(long double value, int precision, int digits, char decimalSeparator);

// The user's decimal separator. Taken once from the system locale (LC_ALL,
// LC_NUMERIC, LANG) without touching the process's global C locale; '.' when
// none is set. SetDecimalSeparator replaces it for the rest of the run.
char DecimalSeparator();
void SetDecimalSeparator(char separator);

// Text from outside the program (a file's contents, a device's name from the
// system, a file name) made safe to print on a terminal or in a log: every
// control character (bytes below 0x20, 0x7F, and the C1 controls U+0080 to
// U+009F) becomes "\xNN" (its code in hexadecimal), so that no line end,
// escape sequence or bell reaches the output; and the result is cut after
// `maxBytes` bytes of the text (on a UTF-8 character boundary) with "..."
// added. Everything else, UTF-8 included, stays as it is.
std::string PrintableText(const std::string& text, size_t maxBytes = 200);
