#pragma once
// Long recordings in parts ([RecordOptions] SplitBytes, SplitSeconds): the
// first part keeps the chosen name, each next one is named from it with its
// number and the UTC time it began, each with its own timing file.

#include "capture/RecordSink.h"
#include "settings/LoggerTypes.h"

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

// The part being recorded into, and where the next one begins: a sink that
// counts what each part holds and says where a block must be cut.
class TParts final : public TRecordSink {
public:
    // A recording into `chosen` begins in part 1, the chosen name itself.
    void Begin(const std::string& chosen);
    // The next part's name: past any part already there (of an earlier
    // recording into the same name), named from the wall clock now.
    std::string Next();
    uint32_t Number() const { return FNumber; }

    // Whether the part is full or has held its time before byte `from` of
    // `block` (`passNs`: when the pass took a block without arrival times).
    bool Due(const TRecordBlock& block, int32_t from, int64_t passNs, const TRecordOptions& options) const;
    // How many bytes from `from` the part takes (it begins with the first
    // of them: its start is noted).
    int32_t Take(const TRecordBlock& block, int32_t from, int64_t passNs, const TRecordOptions& options);

    void Saved(const TRecordBlock& block, int32_t from, int32_t count, int64_t fileOffset) override;

private:
    std::string FChosen;
    uint32_t FNumber = 1;
    // Bytes and start (the arrival time of its first byte on the MonotonicNs
    // clock; 0 before it) of the part in this recording.
    uint64_t FBytes = 0;
    int64_t FStartNs = 0;
};
