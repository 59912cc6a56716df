#include "tests/support/HeldFile.h"

#include "tests/support/Windows_win32.h"

THeldFile::THeldFile(const QString& path)
{
    const HANDLE handle = CreateFileW(reinterpret_cast<const wchar_t*>(path.utf16()), GENERIC_READ | GENERIC_WRITE,
                                      FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle != INVALID_HANDLE_VALUE) FHandle = reinterpret_cast<intptr_t>(handle);
}

void THeldFile::Release()
{
    if (FHandle != -1) CloseHandle(reinterpret_cast<HANDLE>(FHandle));
    FHandle = -1;
}
