#pragma once
// A byte file stream. Every open holds the file exclusively: while one stream
// has it open, no other stream of this program (or any program honouring the
// same lock) can open it.

#include "rtl/SysUtils.h"

#include <cstdint>
#include <string>
#include <vector>

class EStreamError : public Exception {
public:
    using Exception::Exception;
};
class EFOpenError : public EStreamError {  // opening an existing file failed
public:
    using EStreamError::EStreamError;
};
class EFCreateError : public EStreamError {  // creating a file failed
public:
    using EStreamError::EStreamError;
};
class EReadError : public EStreamError {
public:
    using EStreamError::EStreamError;
};
class EWriteError : public EStreamError {  // a short or failed write, e.g. a full disk
public:
    using EStreamError::EStreamError;
};

enum class TFileMode {
    fmOpenRead,  // existing file, read only
    fmOpenReadWrite,  // existing file, read and write
    fmCreate,  // create (an existing file is emptied), read and write
};

// Whether an open follows a symbolic link that the file's own name is (the
// folders on the way are followed either way).
enum class TFileLinks {
    Follow,  // the file the link leads to is opened: the user named the link
    Refuse,  // the open is refused: a name the program made up itself
    // (NAME.timing) must not lead to some other file
};

bool FileExists(const std::string& fileName);

// Why a recording could not append to `fileName` now, in the system's words
// ("Is a directory", "No such file or directory", "Permission denied", in
// use by another program); empty when it could: an existing file opens for
// reading and writing, or a new one can be made in its folder (it is made
// and removed again, so nothing is left behind).
std::string AppendProblem(const std::string& fileName);

// Whether both names lead to one existing file: the same path, another
// spelling of it, a hard link or a symbolic link to it. False when either
// does not exist.
bool SameFile(const std::string& a, const std::string& b);

class TFileStream {
public:
    // Raises EFOpenError (open modes) or EFCreateError (fmCreate) with a
    // message naming the file and the reason. With TFileLinks::Refuse a
    // symbolic link is refused ("... is a symbolic link, which is not
    // followed"), and fmCreate empties nothing it refuses.
    TFileStream(const std::string& fileName, TFileMode mode, TFileLinks links = TFileLinks::Follow);
    ~TFileStream();
    TFileStream(const TFileStream&) = delete;
    TFileStream& operator=(const TFileStream&) = delete;

    const std::string& FileName() const { return FFileName; }
    int64_t Size() const;
    int64_t Position() const;
    void SetPosition(int64_t position);
    // Moves to the end of the file and returns the new position.
    int64_t SeekToEnd();
    // Reads up to `count` bytes; returns how many were read (0 at the end).
    // Raises EReadError when the system reports a failure. A read-only stream
    // reads ahead in large blocks, so many small reads cost no system calls.
    int32_t Read(void* buffer, int32_t count);
    // Writes all `count` bytes or raises EWriteError (what was written stays).
    void WriteBuffer(const void* buffer, int32_t count);

private:
    enum TOrigin { soBeginning, soCurrent, soEnd };
    // The system's own file pointer and read (platform files).
    int64_t OsSeek(int64_t offset, TOrigin origin) const;
    int32_t OsRead(void* buffer, int32_t count);

    std::string FFileName;
    intptr_t FHandle;
    // Read-ahead of a read-only stream: bytes [FAheadStart, FAheadStart +
    // FAhead.size()) of the file, the system's file pointer standing at
    // their end; FAheadPos is the stream's position within them.
    bool FReadAhead;
    std::vector<unsigned char> FAhead;
    size_t FAheadPos = 0;
    int64_t FAheadStart = 0;
};
