#pragma once
// A file held open by "another program", so that this program's streams
// cannot open it, while anyone may still read it (Linux: an exclusive flock,
// which the streams respect; Windows: an open for writing that lets others
// only read), until Release or destruction.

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
