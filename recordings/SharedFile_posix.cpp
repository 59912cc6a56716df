// TSharedFile on POSIX: a plain descriptor without a lock; reads at an
// offset (pread), so the descriptor has no position to keep.

#include "recordings/SharedFile.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace {

std::string Reason(int error)
{
    return std::system_category().message(error);
}

int Fd(intptr_t handle)
{
    return static_cast<int>(handle);
}

}  // namespace

TSharedFile::~TSharedFile()
{
    Close();
}

bool TSharedFile::Open(const std::string& path)
{
    Close();
    FPath = path;
    FError.clear();
    int fd = -1;
    // Non-blocking: a FIFO's open must not wait for a writer.
    do {
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        FError = Reason(errno);
        return false;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        const int error = errno;
        FError = S_ISDIR(st.st_mode) ? Reason(EISDIR) : st.st_mode != 0 ? "Not a regular file" : Reason(error);
        ::close(fd);
        return false;
    }
    FHandle = fd;
    return true;
}

void TSharedFile::Close()
{
    if (FHandle != -1) ::close(Fd(FHandle));
    FHandle = -1;
}

int64_t TSharedFile::Size()
{
    struct stat st {};
    if (::fstat(Fd(FHandle), &st) != 0) {
        FError = Reason(errno);
        return -1;
    }
    return static_cast<int64_t>(st.st_size);
}

int64_t TSharedFile::ReadAt(int64_t offset, void* buffer, int64_t count)
{
    auto* at = static_cast<char*>(buffer);
    int64_t done = 0;
    while (done < count) {
        const ssize_t n =
            ::pread(Fd(FHandle), at + done, static_cast<size_t>(count - done), static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            FError = Reason(errno);
            return -1;
        }
        if (n == 0) break;
        done += n;
    }
    return done;
}
