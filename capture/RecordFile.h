#pragma once
// The record file (the part being recorded into) while a pass writes it:
// opened at the pass's start and closed at its end, so that other programs
// may open it between passes.

#include "rtl/FileStream.h"

#include <cstdint>
#include <optional>
#include <string>

class TRecordFile {
public:
    // Opens `fileName`, creating it when it is not there; false when it
    // would not open.
    bool Open(const std::string& fileName);
    // Goes to the end: what the pass writes is appended. Throws EStreamError.
    void SeekToEnd();
    // Appends `count` bytes. Throws EStreamError (a full disk).
    void Write(const uint8_t* data, int32_t count);
    // Where the next byte goes.
    int64_t Offset() const { return FStart + FWritten; }
    // After a failed write: how many bytes of it reached the file anyway.
    int64_t ReachedAfterFailure() const;
    void Close();

private:
    std::optional<TFileStream> FStream;
    int64_t FStart = -1;  // the file's length when opened; -1 before the seek
    int64_t FWritten = 0;  // bytes written since
};
