#pragma once
// Long recordings in parts ([RecordOptions] SplitBytes, SplitSeconds): the
// first part keeps the chosen name, each next one is named from it with its
// number and the UTC time it began, each with its own timing file.

#include <cstdint>
#include <string>

// "capture.bin", 2, 2026-12-16 15:30:00 UTC -> "capture-0002-20261216T153000Z.bin"
// (in the same folder; a name without an extension gets none). `number` is
// 2 or more; `unixMillis` the wall clock in milliseconds since 1970.
std::string PartFileName(const std::string& chosen, uint32_t number, int64_t unixMillis);

// The highest number among the parts of `chosen` already in its folder
// (files named as PartFileName names them; folders do not count), 0 when
// there are none. A new part takes a higher number, so that the parts of a
// later recording into the same name sort after those of an earlier one.
uint32_t LastPartNumber(const std::string& chosen);
