// The platform-independent part of TFileStream: the position and the
// read-ahead of read-only streams. Playback reads its file one byte per call;
// without the read-ahead each byte would be a system call.

#include "rtl/FileStream.h"

#include <algorithm>
#include <cstring>

namespace {
constexpr int32_t ReadAheadSize = 64 * 1024;
}

int64_t TFileStream::Position() const
{
    // The system's pointer stands at the end of the block, so the position comes from the block.
    if (FReadAhead) return FAheadStart + static_cast<int64_t>(FAheadPos);
    return OsSeek(0, soCurrent);
}

void TFileStream::SetPosition(int64_t position)
{
    // The block's end counts as inside: the next Read refills from there, where the system's
    // pointer already stands.
    if (FReadAhead && position >= FAheadStart && position <= FAheadStart + static_cast<int64_t>(FAhead.size())) {
        FAheadPos = static_cast<size_t>(position - FAheadStart);
        return;
    }
    // Seeking comes first, so a seek that throws leaves block and position as they were.
    const int64_t reached = OsSeek(position, soBeginning);
    FAhead.clear();
    FAheadPos = 0;
    FAheadStart = reached;
}

int64_t TFileStream::SeekToEnd()
{
    const int64_t end = OsSeek(0, soEnd);
    FAhead.clear();
    FAheadPos = 0;
    FAheadStart = end;
    return end;
}

int32_t TFileStream::Read(void* buffer, int32_t count)
{
    if (!FReadAhead) return OsRead(buffer, count);

    auto* out = static_cast<unsigned char*>(buffer);
    int32_t done = 0;
    while (done < count) {
        if (FAheadPos == FAhead.size()) {
            // Taken before the resize below changes the block's size.
            const int64_t start = FAheadStart + static_cast<int64_t>(FAhead.size());
            FAhead.resize(ReadAheadSize);
            int32_t n = 0;
            try {
                n = OsRead(FAhead.data(), ReadAheadSize);
            } catch (...) {
                // An empty block at `start` keeps Position() valid after the failed read.
                FAhead.clear();
                FAheadPos = 0;
                FAheadStart = start;
                throw;
            }
            FAhead.resize(static_cast<size_t>(n));
            FAheadPos = 0;
            FAheadStart = start;
            // End of file: the bytes gathered so far are returned, and a later call asks the
            // system again.
            if (n == 0) break;
        }
        // With 6 bytes left in the block and 10 wanted, this takes 6, and the next round takes 4
        // from a new block.
        const size_t take = std::min(FAhead.size() - FAheadPos, static_cast<size_t>(count - done));
        std::memcpy(out + done, FAhead.data() + FAheadPos, take);
        FAheadPos += take;
        done += static_cast<int32_t>(take);
    }
    return done;
}
