// TFileStream on POSIX. Exclusive holding is an flock(LOCK_EX) taken at open
// and kept until the descriptor closes: every stream of this program, and any
// other program that locks the same way, is refused while one holds the file.

#include "rtl/FileStream.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace {

const char* const InUseReason = "The process cannot access the file because it is being used by another process.";

std::string Reason(int error)
{
    return std::system_category().message(error);
}

[[noreturn]] void RaiseOpenError(TFileMode mode, const std::string& fileName, const std::string& reason)
{
    if (mode == TFileMode::fmCreate) throw EFCreateError("Cannot create file \"" + fileName + "\". " + reason);
    throw EFOpenError("Cannot open file \"" + fileName + "\". " + reason);
}

int Fd(intptr_t handle)
{
    return static_cast<int>(handle);
}

const char* const LinkReason = "It is a symbolic link, which is not followed.";

// Opens `fileName` with `flags` and takes the lock. -1 with `reason` when
// that fails; a file opened for creating is not emptied here.
int OpenLocked(const std::string& fileName, int flags, TFileLinks links, std::string& reason)
{
    if (links == TFileLinks::Refuse) flags |= O_NOFOLLOW;
    int fd = -1;
    do {
        fd = ::open(fileName.c_str(), flags, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        const int error = errno;
        // O_NOFOLLOW answers ELOOP for a link in the last place, the same as
        // for a loop of links on the way: lstat tells them apart.
        struct stat st {};
        if (links == TFileLinks::Refuse && error == ELOOP && ::lstat(fileName.c_str(), &st) == 0 && S_ISLNK(st.st_mode))
            reason = LinkReason;
        else
            reason = Reason(error);
        return -1;
    }
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        ::close(fd);
        reason = Reason(EISDIR);
        return -1;
    }
    int locked = -1;
    do {
        locked = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (locked != 0 && errno == EINTR);
    if (locked != 0) {
        const int error = errno;
        ::close(fd);
        reason = error == EWOULDBLOCK ? std::string(InUseReason) : Reason(error);
        return -1;
    }
    return fd;
}

}  // namespace

bool FileExists(const std::string& fileName)
{
    struct stat st {};
    return ::stat(fileName.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string AppendProblem(const std::string& fileName)
{
    // A new file: made in its folder and removed again.
    int fd = -1;
    do {
        fd = ::open(fileName.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd >= 0) {
        ::close(fd);
        ::unlink(fileName.c_str());
        return std::string();
    }
    if (errno != EEXIST) return Reason(errno);
    // There is something of that name: it must open as the recorder opens it.
    std::string reason;
    fd = OpenLocked(fileName, O_RDWR | O_CLOEXEC, TFileLinks::Follow, reason);
    if (fd >= 0) {
        ::close(fd);
        return std::string();
    }
    // A symbolic link to a file not made yet: the recorder would make it
    // through the link. Only the first pass can tell whether that works.
    struct stat st {};
    if (::lstat(fileName.c_str(), &st) == 0 && S_ISLNK(st.st_mode) && ::stat(fileName.c_str(), &st) != 0
        && errno == ENOENT)
        return std::string();
    return reason;
}

bool SameFile(const std::string& a, const std::string& b)
{
    struct stat first {};
    struct stat second {};
    return ::stat(a.c_str(), &first) == 0 && ::stat(b.c_str(), &second) == 0 && first.st_dev == second.st_dev
           && first.st_ino == second.st_ino;
}

TFileStream::TFileStream(const std::string& fileName, TFileMode mode, TFileLinks links)
    : FFileName(fileName),
      FHandle(-1),
      FReadAhead(mode == TFileMode::fmOpenRead)
{
    int flags = O_CLOEXEC;
    switch (mode) {
    case TFileMode::fmOpenRead: flags |= O_RDONLY; break;
    case TFileMode::fmOpenReadWrite: flags |= O_RDWR; break;
    // No O_TRUNC: a file that another stream holds must not be emptied before
    // the lock says whether we may have it.
    case TFileMode::fmCreate: flags |= O_RDWR | O_CREAT; break;
    }
    std::string reason;
    const int fd = OpenLocked(fileName, flags, links, reason);
    if (fd < 0) RaiseOpenError(mode, fileName, reason);
    if (mode == TFileMode::fmCreate && ::ftruncate(fd, 0) != 0) {
        const int error = errno;
        ::close(fd);
        RaiseOpenError(mode, fileName, Reason(error));
    }
    FHandle = fd;
}

TFileStream::~TFileStream()
{
    if (FHandle >= 0) ::close(Fd(FHandle));
}

int64_t TFileStream::Size() const
{
    struct stat st {};
    if (::fstat(Fd(FHandle), &st) != 0)
        throw EStreamError("Cannot get the size of file \"" + FFileName + "\". " + Reason(errno));
    return static_cast<int64_t>(st.st_size);
}

int64_t TFileStream::OsSeek(int64_t offset, TOrigin origin) const
{
    const int whence = origin == soBeginning ? SEEK_SET : origin == soCurrent ? SEEK_CUR : SEEK_END;
    const off_t position = ::lseek(Fd(FHandle), static_cast<off_t>(offset), whence);
    if (position < 0) throw EStreamError("Cannot seek in file \"" + FFileName + "\". " + Reason(errno));
    return static_cast<int64_t>(position);
}

int32_t TFileStream::OsRead(void* buffer, int32_t count)
{
    if (count <= 0) return 0;
    ssize_t n = -1;
    do {
        n = ::read(Fd(FHandle), buffer, static_cast<size_t>(count));
    } while (n < 0 && errno == EINTR);
    if (n < 0) throw EReadError("Cannot read from file \"" + FFileName + "\". " + Reason(errno));
    return static_cast<int32_t>(n);
}

void TFileStream::WriteBuffer(const void* buffer, int32_t count)
{
    const char* p = static_cast<const char*>(buffer);
    size_t left = count > 0 ? static_cast<size_t>(count) : 0;
    while (left > 0) {
        const ssize_t n = ::write(Fd(FHandle), p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            const int error = n < 0 ? errno : EIO;
            throw EWriteError("Cannot write to file \"" + FFileName + "\". " + Reason(error));
        }
        p += n;
        left -= static_cast<size_t>(n);
    }
}
