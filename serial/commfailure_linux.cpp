// The Linux words for open failures.

#include "serial/CommFailureText.h"

#include <cstring>

std::string CommPermissionRemedy()
{
    // Serial devices belong to the group dialout (crw-rw---- root dialout);
    // a new group takes effect at the next login.
    return "To use serial devices, add your user to the dialout group: "
           "sudo usermod -aG dialout $USER, then log in again.";
}

std::string SystemErrorMessage(int code)
{
    char buffer[256] = {};
    // The GNU strerror_r returns its text, which need not be in the buffer.
    const char* text = strerror_r(code, buffer, sizeof buffer);
    return text != nullptr ? std::string(text) : std::string();
}
