#pragma once
// Bytes as hexadecimal text and back: the digits, the byte columns of the
// dump and the viewer, the viewer's find.

#include <string>
#include <string_view>

// The digits: the dump and the viewer write bytes in lower case, IntToHex
// and PrintableText's "\xNN" in upper case.
inline constexpr char LowerHexDigits[] = "0123456789abcdef";
inline constexpr char UpperHexDigits[] = "0123456789ABCDEF";

// The value of a hexadecimal digit of either case; -1 for any other
// character.
int HexDigitValue(char c);

// "41 0d 0a": each byte as two lower-case digits, a blank between two.
std::string HexBytesText(std::string_view bytes);

// Hexadecimal ("0d 0A", "0x0d0a", "0d0a") or text to bytes, as the viewer's
// find takes them. False for hex text that is not whole bytes.
bool ParseHexBytes(std::string_view text, std::string& bytes);
