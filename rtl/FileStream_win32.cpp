// TFileStream on Win32: share mode 0 refuses every other opener while the
// stream holds the file.

#include "rtl/FileStream.h"
#include "rtl/Win32Text.h"

#include <windows.h>

namespace {

[[noreturn]] void RaiseOpenError(TFileMode mode, const std::string& fileName, DWORD error)
{
    const std::string reason = rtlplatform::Win32ErrorText(error);
    if (mode == TFileMode::fmCreate) throw EFCreateError("Cannot create file \"" + fileName + "\". " + reason);
    throw EFOpenError("Cannot open file \"" + fileName + "\". " + reason);
}

HANDLE Handle(intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

std::string Reason() { return rtlplatform::Win32ErrorText(::GetLastError()); }

}  // namespace

bool FileExists(const std::string& fileName)
{
    const DWORD attributes = ::GetFileAttributesW(rtlplatform::Utf8ToWide(fileName).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

TFileStream::TFileStream(const std::string& fileName, TFileMode mode)
    : FFileName(fileName), FHandle(reinterpret_cast<intptr_t>(INVALID_HANDLE_VALUE)),
      FReadAhead(mode == TFileMode::fmOpenRead)
{
    DWORD access = GENERIC_READ;
    DWORD disposition = OPEN_EXISTING;
    switch (mode) {
    case TFileMode::fmOpenRead: break;
    case TFileMode::fmOpenReadWrite: access |= GENERIC_WRITE; break;
    // With share mode 0 a held file is refused before anything is emptied.
    case TFileMode::fmCreate: access |= GENERIC_WRITE; disposition = CREATE_ALWAYS; break;
    }
    const HANDLE handle = ::CreateFileW(rtlplatform::Utf8ToWide(fileName).c_str(), access, 0, nullptr, disposition,
                                        FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) RaiseOpenError(mode, fileName, ::GetLastError());
    FHandle = reinterpret_cast<intptr_t>(handle);
}

TFileStream::~TFileStream()
{
    if (Handle(FHandle) != INVALID_HANDLE_VALUE) ::CloseHandle(Handle(FHandle));
}

int64_t TFileStream::Size() const
{
    LARGE_INTEGER size {};
    if (!::GetFileSizeEx(Handle(FHandle), &size))
        throw EStreamError("Cannot get the size of file \"" + FFileName + "\". " + Reason());
    return size.QuadPart;
}

int64_t TFileStream::OsSeek(int64_t offset, TOrigin origin) const
{
    const DWORD method = origin == soBeginning ? FILE_BEGIN : origin == soCurrent ? FILE_CURRENT : FILE_END;
    LARGE_INTEGER target {};
    target.QuadPart = offset;
    LARGE_INTEGER position {};
    if (!::SetFilePointerEx(Handle(FHandle), target, &position, method))
        throw EStreamError("Cannot seek in file \"" + FFileName + "\". " + Reason());
    return position.QuadPart;
}

int32_t TFileStream::OsRead(void* buffer, int32_t count)
{
    if (count <= 0) return 0;
    DWORD n = 0;
    if (!::ReadFile(Handle(FHandle), buffer, static_cast<DWORD>(count), &n, nullptr))
        throw EReadError("Cannot read from file \"" + FFileName + "\". " + Reason());
    return static_cast<int32_t>(n);
}

void TFileStream::WriteBuffer(const void* buffer, int32_t count)
{
    const char* p = static_cast<const char*>(buffer);
    DWORD left = count > 0 ? static_cast<DWORD>(count) : 0;
    while (left > 0) {
        DWORD written = 0;
        if (!::WriteFile(Handle(FHandle), p, left, &written, nullptr))
            throw EWriteError("Cannot write to file \"" + FFileName + "\". " + Reason());
        if (written == 0)
            throw EWriteError("Cannot write to file \"" + FFileName + "\". " +
                              rtlplatform::Win32ErrorText(ERROR_WRITE_FAULT));
        p += written;
        left -= written;
    }
}
