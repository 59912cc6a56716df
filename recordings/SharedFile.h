#pragma once
// A file opened for reading only, holding nothing: while it is open, the
// recorder (of this program or another) still opens, appends to and closes
// it as usual. The dump and the viewer read recordings through it, also ones
// being recorded. (On Windows the recorder's exclusive open is refused
// while any handle is open, so a reader keeps the file open only briefly.)

#include "recordings/TimingReader.h"

#include <cstdint>
#include <string>

class TSharedFile {
public:
    TSharedFile() = default;
    ~TSharedFile();
    TSharedFile(const TSharedFile&) = delete;
    TSharedFile& operator=(const TSharedFile&) = delete;

    // Opens `path`, a regular file. False with Error() (the system's reason,
    // "No such file or directory", "Is a directory") when it cannot.
    bool Open(const std::string& path);
    void Close();
    bool IsOpen() const { return FHandle != -1; }
    const std::string& Path() const { return FPath; }
    const std::string& Error() const { return FError; }

    // The size now; -1 on a failure (Error() says why).
    int64_t Size();
    // Up to `count` bytes at `offset` into `buffer`: how many (fewer only at
    // the end of the file), or -1 on a failure (Error() says why).
    int64_t ReadAt(int64_t offset, void* buffer, int64_t count);

private:
    intptr_t FHandle = -1;
    std::string FPath;
    std::string FError;
};

// A timing file read through a TSharedFile from a position on. A failed read
// raises EReadError (rtl/FileStream.h).
class TSharedFileSource : public TTimingSource {
public:
    TSharedFileSource(TSharedFile& file, int64_t position)
        : FFile(file),
          FAt(position)
    {}
    size_t Read(char* buffer, size_t size) override;
    int64_t Position() const { return FAt; }

private:
    TSharedFile& FFile;
    int64_t FAt;
};
