#pragma once
// Text helpers for the Win32 side of rtl/ (defined in platform_win32.cpp).
// Paths are UTF-8 in the program and UTF-16 for the wide Win32 calls.

#include <string>

namespace rtlplatform {

std::wstring Utf8ToWide(const std::string& text);
std::string WideToUtf8(const std::wstring& text);
// The system's message for a Win32 error code, without the trailing line break.
std::string Win32ErrorText(unsigned long error);

}  // namespace rtlplatform
