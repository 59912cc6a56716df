// Win32 side of the run-time: locale, clock, executable folder and whole-file
// reading and replacing for the INI store.

#include "rtl/ExeFolder.h"
#include "rtl/Platform.h"
#include "rtl/Win32Text.h"

#include <windows.h>
#include <timeapi.h>

namespace rtlplatform {

// Converts in two passes: the call with a null output only measures, the second fills. Passing the
// length explicitly keeps a terminating null out of the count, so n is the exact string size: the
// two bytes C3 A9 give n = 1. Empty text returns early because the API rejects a zero length.
std::wstring Utf8ToWide(const std::string& text)
{
    if (text.empty()) return std::wstring();
    const int size = static_cast<int>(text.size());
    const int n = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0);
    std::wstring wide(static_cast<size_t>(n > 0 ? n : 0), L'\0');
    if (n > 0) ::MultiByteToWideChar(CP_UTF8, 0, text.data(), size, wide.data(), n);
    return wide;
}

// Mirrors Utf8ToWide, measuring before filling. The last two arguments must be null for CP_UTF8,
// or the call fails.
std::string WideToUtf8(const std::wstring& text)
{
    if (text.empty()) return std::string();
    const int size = static_cast<int>(text.size());
    const int n = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
    std::string narrow(static_cast<size_t>(n > 0 ? n : 0), '\0');
    if (n > 0) ::WideCharToMultiByte(CP_UTF8, 0, text.data(), size, narrow.data(), n, nullptr, nullptr);
    return narrow;
}

std::string Win32ErrorText(unsigned long error)
{
    wchar_t* buffer = nullptr;
    const DWORD n =
        ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                         nullptr, error, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::wstring text = n > 0 && buffer != nullptr ? std::wstring(buffer, n) : std::wstring();
    if (buffer != nullptr) ::LocalFree(buffer);
    while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ')) text.pop_back();
    if (text.empty()) return "System error " + std::to_string(error) + ".";
    return WideToUtf8(text);
}

namespace {

// Keeps the trailing slash so that a name can be appended directly: C:\a\b.ini gives C:\a\, and a
// bare name gives empty text, which keeps the result relative.
std::wstring FolderOf(const std::wstring& path)
{
    const size_t slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash + 1);
}

std::wstring NameOf(const std::wstring& path)
{
    const size_t slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

// A linked settings file is updated where it lives instead of being replaced
// by a plain file.
std::wstring ResolveLinks(const std::wstring& path)
{
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) return path;
    // Access 0 is enough to ask for the name, and BACKUP_SEMANTICS is what allows a directory to
    // be opened. Opening without the reparse-point flag follows the link, so the handle stands for
    // its final target.
    const HANDLE handle = ::CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                        nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return path;
    std::wstring target(MAX_PATH, L'\0');
    DWORD n = ::GetFinalPathNameByHandleW(handle, target.data(), static_cast<DWORD>(target.size()),
                                          FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    // On success n excludes the terminating null and is below the buffer size; when the buffer is
    // too small, n is the size needed. That makes n >= size the sign to enlarge and ask again.
    if (n >= target.size()) {
        target.resize(n + 1);
        n = ::GetFinalPathNameByHandleW(handle, target.data(), static_cast<DWORD>(target.size()),
                                        FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    }
    ::CloseHandle(handle);
    if (n == 0 || n >= target.size()) return path;
    target.resize(n);
    return target;
}

bool WriteAll(HANDLE handle, const std::string& contents)
{
    const char* p = contents.data();
    size_t left = contents.size();
    while (left > 0) {
        // WriteFile takes a 32-bit count, so large contents go out in pieces of at most 1 GiB; 2.5
        // GiB takes at least three calls.
        const DWORD chunk = left > 0x40000000 ? 0x40000000 : static_cast<DWORD>(left);
        DWORD written = 0;
        // A success that wrote nothing also ends the loop, which would otherwise spin without
        // progress.
        if (!::WriteFile(handle, p, chunk, &written, nullptr) || written == 0) return false;
        p += written;
        left -= written;
    }
    return true;
}

}  // namespace

char SystemDecimalSeparator()
{
    wchar_t separator[8] = {};
    const int n = ::GetLocaleInfoEx(LOCALE_NAME_USER_DEFAULT, LOCALE_SDECIMAL, separator, 8);
    // n counts the terminating null: one ASCII character is usable.
    if (n == 2 && separator[0] > 0 && separator[0] < 0x80) return static_cast<char>(separator[0]);
    return '.';
}

void AskFineTimerTick()
{
    // The system drops the request when the process ends.
    timeBeginPeriod(1);
}

TLocalTime LocalTimeNow()
{
    SYSTEMTIME now{};
    ::GetLocalTime(&now);
    return TLocalTime{now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute, now.wSecond, now.wMilliseconds};
}

TReadResult ReadWholeFile(const std::string& path, std::string& contents, uint64_t limit)
{
    contents.clear();
    const HANDLE handle =
        ::CreateFileW(Utf8ToWide(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD error = ::GetLastError();
        return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? TReadResult::Missing
                                                                              : TReadResult::Failed;
    }
    char buffer[8192];
    for (;;) {
        DWORD n = 0;
        if (!::ReadFile(handle, buffer, sizeof buffer, &n, nullptr)) {
            ::CloseHandle(handle);
            contents.clear();
            return TReadResult::Failed;
        }
        if (n == 0) break;
        contents.append(buffer, n);
        if (contents.size() > limit) {
            ::CloseHandle(handle);
            contents = std::string();
            return TReadResult::TooLarge;
        }
    }
    ::CloseHandle(handle);
    return TReadResult::Ok;
}

bool ReplaceFileContents(const std::string& path, const std::string& contents)
{
    const std::wstring target = ResolveLinks(Utf8ToWide(path));
    const DWORD attributes = ::GetFileAttributesW(target.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES) {
        if ((attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) != 0) return false;
    } else if (::GetLastError() != ERROR_FILE_NOT_FOUND) {
        return false;
    }

    static unsigned counter = 0;
    std::wstring temporary;
    HANDLE handle = INVALID_HANDLE_VALUE;
    for (int attempt = 0; attempt < 100 && handle == INVALID_HANDLE_VALUE; ++attempt) {
        temporary = FolderOf(target) + L"." + NameOf(target) + L"." + std::to_wstring(::GetCurrentProcessId()) + L"."
                    + std::to_wstring(++counter) + L".tmp";
        handle =
            ::CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle == INVALID_HANDLE_VALUE && ::GetLastError() != ERROR_FILE_EXISTS) return false;
    }
    if (handle == INVALID_HANDLE_VALUE) return false;

    bool ok = WriteAll(handle, contents) && ::FlushFileBuffers(handle);
    if (!::CloseHandle(handle)) ok = false;
    if (ok) ok = ::MoveFileExW(temporary.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
    if (!ok) {
        ::DeleteFileW(temporary.c_str());
        return false;
    }
    return true;
}

}  // namespace rtlplatform

std::string ExeFolder()
{
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (n == 0) return ".\\";
        // A truncated path returns the full buffer size, so only n below it proves that the path
        // fitted; otherwise the buffer doubles, from 260 to 520 and on.
        if (n < path.size()) {
            path.resize(n);
            break;
        }
        path.resize(path.size() * 2);
    }
    const size_t slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? std::string(".\\") : rtlplatform::WideToUtf8(path.substr(0, slash + 1));
}
