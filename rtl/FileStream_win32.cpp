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

HANDLE Handle(intptr_t handle)
{
    return reinterpret_cast<HANDLE>(handle);
}

std::string Reason()
{
    return rtlplatform::Win32ErrorText(::GetLastError());
}

const char* const LinkReason = "It is a symbolic link, which is not followed.";

// What a handle opened with FILE_FLAG_OPEN_REPARSE_POINT holds.
enum class TReparse {
    None,  // a plain file
    Link,  // a symbolic link or a junction itself
    Other,  // another reparse point (a cloud file, a deduplicated file): a file in its own right
};

TReparse ReparseOf(HANDLE handle)
{
    FILE_ATTRIBUTE_TAG_INFO info{};
    if (!::GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &info, sizeof info)
        || (info.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0)
        return TReparse::None;
    if (info.ReparseTag == IO_REPARSE_TAG_SYMLINK || info.ReparseTag == IO_REPARSE_TAG_MOUNT_POINT)
        return TReparse::Link;
    return TReparse::Other;
}

}  // namespace

bool FileExists(const std::string& fileName)
{
    const DWORD attributes = ::GetFileAttributesW(rtlplatform::Utf8ToWide(fileName).c_str());
    // A directory does not count as a file, and a name the system cannot look up gives false.
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

std::string AppendProblem(const std::string& fileName)
{
    const std::wstring name = rtlplatform::Utf8ToWide(fileName);
    // A new file: made in its folder and removed again.
    HANDLE handle = ::CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle != INVALID_HANDLE_VALUE) {
        ::CloseHandle(handle);
        ::DeleteFileW(name.c_str());
        return std::string();
    }
    const DWORD error = ::GetLastError();
    if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) return rtlplatform::Win32ErrorText(error);
    // There is something of that name: it must open as the recorder opens it.
    handle = ::CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                           nullptr);
    if (handle == INVALID_HANDLE_VALUE) return rtlplatform::Win32ErrorText(::GetLastError());
    ::CloseHandle(handle);
    return std::string();
}

bool SameFile(const std::string& a, const std::string& b)
{
    const auto identity = [](const std::string& path, BY_HANDLE_FILE_INFORMATION& info) {
        // No access asked: works on a file that another program holds.
        const HANDLE handle = ::CreateFileW(rtlplatform::Utf8ToWide(path).c_str(), 0,
                                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                            OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        if (handle == INVALID_HANDLE_VALUE) return false;
        const bool ok = ::GetFileInformationByHandle(handle, &info) != 0;
        ::CloseHandle(handle);
        return ok;
    };
    BY_HANDLE_FILE_INFORMATION first{};
    BY_HANDLE_FILE_INFORMATION second{};
    return identity(a, first) && identity(b, second) && first.dwVolumeSerialNumber == second.dwVolumeSerialNumber
           && first.nFileIndexHigh == second.nFileIndexHigh && first.nFileIndexLow == second.nFileIndexLow;
}

TFileStream::TFileStream(const std::string& fileName, TFileMode mode, TFileLinks links)
    : FFileName(fileName),
      FHandle(reinterpret_cast<intptr_t>(INVALID_HANDLE_VALUE)),
      FReadAhead(mode == TFileMode::fmOpenRead)
{
    DWORD access = GENERIC_READ;
    DWORD disposition = OPEN_EXISTING;
    switch (mode) {
    case TFileMode::fmOpenRead: break;
    case TFileMode::fmOpenReadWrite: access |= GENERIC_WRITE; break;
    // With share mode 0 a held file is refused before anything is emptied.
    case TFileMode::fmCreate:
        access |= GENERIC_WRITE;
        disposition = CREATE_ALWAYS;
        break;
    }
    const std::wstring name = rtlplatform::Utf8ToWide(fileName);
    if (links == TFileLinks::Refuse) {
        // The link itself is opened, and emptied only once it is known to be
        // no link.
        HANDLE handle =
            ::CreateFileW(name.c_str(), access, 0, nullptr, disposition == CREATE_ALWAYS ? OPEN_ALWAYS : disposition,
                          FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
        if (handle == INVALID_HANDLE_VALUE) RaiseOpenError(mode, fileName, ::GetLastError());
        const TReparse reparse = ReparseOf(handle);
        if (reparse == TReparse::Link) {
            ::CloseHandle(handle);
            if (mode == TFileMode::fmCreate)
                throw EFCreateError("Cannot create file \"" + fileName + "\". " + LinkReason);
            throw EFOpenError("Cannot open file \"" + fileName + "\". " + LinkReason);
        }
        if (reparse == TReparse::Other) {
            // Opened the ordinary way below, so that its own handling runs.
            ::CloseHandle(handle);
            handle = ::CreateFileW(name.c_str(), access, 0, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
            if (handle == INVALID_HANDLE_VALUE) RaiseOpenError(mode, fileName, ::GetLastError());
            FHandle = reinterpret_cast<intptr_t>(handle);
            return;
        }
        LARGE_INTEGER start{};
        if (mode == TFileMode::fmCreate
            && (!::SetFilePointerEx(handle, start, nullptr, FILE_BEGIN) || !::SetEndOfFile(handle))) {
            const DWORD error = ::GetLastError();
            ::CloseHandle(handle);
            RaiseOpenError(mode, fileName, error);
        }
        FHandle = reinterpret_cast<intptr_t>(handle);
        return;
    }
    const HANDLE handle = ::CreateFileW(name.c_str(), access, 0, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) RaiseOpenError(mode, fileName, ::GetLastError());
    FHandle = reinterpret_cast<intptr_t>(handle);
}

TFileStream::~TFileStream()
{
    // Closing the handle also ends the exclusive hold on the file.
    if (Handle(FHandle) != INVALID_HANDLE_VALUE) ::CloseHandle(Handle(FHandle));
}

int64_t TFileStream::Size() const
{
    LARGE_INTEGER size{};
    if (!::GetFileSizeEx(Handle(FHandle), &size))
        throw EStreamError("Cannot get the size of file \"" + FFileName + "\". " + Reason());
    return size.QuadPart;
}

int64_t TFileStream::OsSeek(int64_t offset, TOrigin origin) const
{
    const DWORD method = origin == soBeginning ? FILE_BEGIN : origin == soCurrent ? FILE_CURRENT : FILE_END;
    LARGE_INTEGER target{};
    target.QuadPart = offset;
    LARGE_INTEGER position{};
    if (!::SetFilePointerEx(Handle(FHandle), target, &position, method))
        throw EStreamError("Cannot seek in file \"" + FFileName + "\". " + Reason());
    return position.QuadPart;
}

int32_t TFileStream::OsRead(void* buffer, int32_t count)
{
    // Without this a count of -1 would become 4294967295 in the cast to DWORD below.
    if (count <= 0) return 0;
    DWORD n = 0;
    // At the end of a file ReadFile succeeds with n = 0, so the end is returned as 0 and only a
    // real failure raises.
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
            throw EWriteError("Cannot write to file \"" + FFileName + "\". "
                              + rtlplatform::Win32ErrorText(ERROR_WRITE_FAULT));
        p += written;
        left -= written;
    }
}
