#pragma once
// What every driver reads out of a device control block the same way: the
// settings no driver here can carry out, and how many bits a character
// takes on the line.

#include <cstdint>
#include <string>

#include "serial/CommTypes.h"

// The first setting in `dcb` that no driver here carries out (DSR flow
// control, DSR sensitivity, an error character, null stripping, abort on
// error, DTR handshake, RTS toggle), named as a refusal names it; empty text
// when there is none. Such a setting is refused rather than quietly dropped.
std::string UnsupportedSetting(const TDCB& dcb);

// Start bit, data bits (5 to 8; 8 for anything else), the parity bit and the
// stop bits (two for one and a half: a character takes at least that long).
uint32_t CommBitsPerChar(const TDCB& dcb);

// What the line carries in `windowMs` at `bitRate` with `bitsPerChar` bits a
// character; at least one byte.
uint32_t CommBytesPerWindow(uint32_t bitRate, uint32_t bitsPerChar, uint32_t windowMs);

// Whether `dcb` asks for RTS/CTS (either half of it).
bool CommHardwareFlow(const TDCB& dcb);
