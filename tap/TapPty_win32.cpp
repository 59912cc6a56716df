#include "tap/TapEnd.h"

bool TapPtyAvailable()
{
    return false;
}

std::unique_ptr<TTapEnd> OpenTapPty(const std::string&, const TPortSettings&, std::string&, std::string& error)
{
    error = "The proxy (--pty) is Linux only: on Windows use --bridge with a virtual pair";
    return nullptr;
}
