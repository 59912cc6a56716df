#pragma once
// A C stream the test reads back: hand File() to the code under test as
// its output, then read what it wrote with Text(). For every platform.

#include <cstdio>
#include <stdexcept>
#include <string>

class TCapturedStream {
public:
    TCapturedStream()
        : FFile(std::tmpfile())
    {
        if (FFile == nullptr) throw std::runtime_error("no temporary file");
    }
    ~TCapturedStream() { std::fclose(FFile); }
    TCapturedStream(const TCapturedStream&) = delete;
    TCapturedStream& operator=(const TCapturedStream&) = delete;

    std::FILE* File() const { return FFile; }
    // All written so far.
    std::string Text() const
    {
        std::fflush(FFile);
        std::string text;
        std::rewind(FFile);
        for (int c = std::fgetc(FFile); c != EOF; c = std::fgetc(FFile)) text += static_cast<char>(c);
        return text;
    }

private:
    std::FILE* FFile;
};
