// The Windows words for open failures.

#include "serial/CommFailureText.h"

#include <windows.h>

std::string CommPermissionRemedy()
{
    // Windows refuses a COM port that another program holds this way too.
    return "Another program may be using it.";
}

std::string SystemErrorMessage(int code)
{
    char buffer[512] = {};
    const DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                        static_cast<DWORD>(code), 0, buffer, sizeof buffer, nullptr);
    std::string text(buffer, length);
    // The system's text ends in ".\r\n"; the caller adds its own punctuation.
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' || text.back() == '.'))
        text.pop_back();
    return text;
}
