/*
 * Gives no reason for any test, so none is skipped.
 */
#include "tests/support/PlatformSkips.h"

std::string PlatformSkipReason(const std::string& /*suite*/, const std::string& /*name*/)
{
    return std::string();
}
