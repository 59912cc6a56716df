#pragma once
// A file held by "another program" the way this program holds its own files
// (an exclusive flock on Linux, an open without sharing on Windows), until
// Release or destruction.

#include <QString>

#include <cstdint>

class THeldFile {
public:
    explicit THeldFile(const QString& path);
    ~THeldFile() { Release(); }
    THeldFile(const THeldFile&) = delete;
    THeldFile& operator=(const THeldFile&) = delete;

    bool IsHeld() const { return FHandle != -1; }
    void Release();

private:
    intptr_t FHandle = -1;
};
