#pragma once
// Bytes written as hexadecimal text.

#include <string>
#include <string_view>

// Hexadecimal ("0d 0A", "0x0d0a", "0d0a") or text to bytes, as the viewer's
// find takes them. False for hex text that is not whole bytes.
bool ParseHexBytes(std::string_view text, std::string& bytes);
