#pragma once
// Wall-clock times in UTC as text: the timing file's segment starts, the
// names of a recording's parts, the dump's and the viewer's times.

#include <cstdint>
#include <string>
#include <string_view>

// A wall-clock time as "2026-12-16T06:30:00.123Z" (UTC, milliseconds).
std::string FormatUtc(int64_t unixMillis);
// "2026-12-16T06:30:00.123Z" (any number of decimals, or none; "Z" needed)
// as microseconds since 1970 in UTC; false when the text is not such a time.
bool ParseUtcMicros(std::string_view text, int64_t& unixMicros);
// Microseconds since 1970 as "2026-12-16T06:30:00.123456Z".
std::string FormatUtcMicros(int64_t unixMicros);
