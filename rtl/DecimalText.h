#pragma once
// Decimal numbers of the recordings' texts (timing file lines, times and
// offsets the dump and the viewer take), read without locale or sign.

#include <cstdint>
#include <string_view>

// Decimal digits only (no sign), small enough that sums of two cannot
// overflow.
bool ParseDigits(std::string_view text, int64_t& value);

// Digits and an optional fraction after '.' or ',' as an integer count of
// 10^-decimals units; extra decimals are cut off. False for anything else or
// a value above `max`.
bool ParseFixedPoint(std::string_view text, int decimals, int64_t max, int64_t& value);
