#pragma once
// Why a port would not open, in the user's terms: the text added below the
// written "Could not open port" boxes. The result codes keep their own texts
// (CommOpenErrorText); this only explains them.

#include "serial/CommTypes.h"

#include <string>

// One or two sentences for `failure`, naming the path that was tried:
//   "The device /dev/ttyUSB0 does not exist."
//   "Permission denied for /dev/ttyUSB0. To use serial devices, ..."
// Empty when there is nothing to say (TCommFailure::None).
std::string CommFailureText(const TCommFailureInfo& failure);

// What to do about a refused permission on this platform (Linux: join the
// dialout group).
std::string CommPermissionRemedy();

// The system's own words for an error number of this platform (errno on
// Linux, a Win32 error code on Windows); empty when it has none.
std::string SystemErrorMessage(int code);
