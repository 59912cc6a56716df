#include "tests/support/SparseFile.h"

#include <fcntl.h>
#include <unistd.h>

bool WriteSparseFile(const std::string& path, uint64_t offset, const std::string& bytes)
{
    const int fd = open(path.c_str(), O_CREAT | O_TRUNC | O_WRONLY | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    // Writing past the end leaves a hole: Linux file systems store none of it.
    const bool ok =
        pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(offset)) == static_cast<ssize_t>(bytes.size());
    return close(fd) == 0 && ok;
}
