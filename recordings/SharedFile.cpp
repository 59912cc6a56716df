#include "recordings/SharedFile.h"

#include "rtl/FileStream.h"

size_t TSharedFileSource::Read(char* buffer, size_t size)
{
    const int64_t n = FFile.ReadAt(FAt, buffer, static_cast<int64_t>(size));
    if (n < 0) throw EReadError("Cannot read from file \"" + FFile.Path() + "\". " + FFile.Error());
    FAt += n;
    return static_cast<size_t>(n);
}
