#include "capture/RecordFile.h"

bool TRecordFile::Open(const std::string& fileName)
{
    FStart = -1;
    FWritten = 0;
    try {
        FStream.emplace(fileName, FileExists(fileName) ? TFileMode::fmOpenReadWrite : TFileMode::fmCreate);
        return true;
    } catch (const EStreamError&) {
        return false;
    }
}

void TRecordFile::SeekToEnd()
{
    FStart = -1;  // nothing of the file is known until the seek
    FStart = FStream->SeekToEnd();
    FWritten = 0;
}

void TRecordFile::Write(const uint8_t* data, int32_t count)
{
    FStream->WriteBuffer(data, count);
    FWritten += count;
}

int64_t TRecordFile::ReachedAfterFailure() const
{
    if (FStart < 0 || !FStream) return 0;
    try {
        return FStream->Size() - FStart - FWritten;
    } catch (const EStreamError&) {
        return 0;
    }
}

void TRecordFile::Close()
{
    FStream.reset();
}
