// TSharedFile on Win32: every share mode granted (read, write, delete), and
// reads at an offset, so the handle has no position to keep.

#include "recordings/SharedFile.h"

#include "rtl/Win32Text.h"

#include <windows.h>

#include <algorithm>

namespace {

HANDLE Handle(intptr_t handle)
{
    return reinterpret_cast<HANDLE>(handle);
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
    const HANDLE handle = ::CreateFileW(rtlplatform::Utf8ToWide(path).c_str(), GENERIC_READ,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                        FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        FError = rtlplatform::Win32ErrorText(::GetLastError());
        return false;
    }
    if (::GetFileType(handle) != FILE_TYPE_DISK) {
        ::CloseHandle(handle);
        FError = "Not a regular file";
        return false;
    }
    FHandle = reinterpret_cast<intptr_t>(handle);
    return true;
}

void TSharedFile::Close()
{
    if (FHandle != -1) ::CloseHandle(Handle(FHandle));
    FHandle = -1;
}

int64_t TSharedFile::Size()
{
    LARGE_INTEGER size{};
    if (!::GetFileSizeEx(Handle(FHandle), &size)) {
        FError = rtlplatform::Win32ErrorText(::GetLastError());
        return -1;
    }
    return size.QuadPart;
}

int64_t TSharedFile::ReadAt(int64_t offset, void* buffer, int64_t count)
{
    auto* at = static_cast<char*>(buffer);
    int64_t done = 0;
    while (done < count) {
        OVERLAPPED where{};
        const auto position = static_cast<uint64_t>(offset + done);
        where.Offset = static_cast<DWORD>(position & 0xFFFFFFFFu);
        where.OffsetHigh = static_cast<DWORD>(position >> 32);
        const DWORD want = static_cast<DWORD>(std::min<int64_t>(count - done, 1 << 30));
        DWORD n = 0;
        if (!::ReadFile(Handle(FHandle), at + done, want, &n, &where)) {
            const DWORD error = ::GetLastError();
            if (error == ERROR_HANDLE_EOF) break;
            FError = rtlplatform::Win32ErrorText(error);
            return -1;
        }
        if (n == 0) break;
        done += n;
    }
    return done;
}
