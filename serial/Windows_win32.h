#pragma once
// The Windows headers as the Windows files take them: without the parts of
// <windows.h> they do not use and without its min and max macros, Winsock
// before <windows.h> (as it must come). Windows files only.

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <winsock2.h>
#include <windows.h>
