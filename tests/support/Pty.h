#pragma once
// A pseudo-terminal pair for tests: the program opens the slave path as its
// serial device; the test talks through the master.

#include <cstdint>
#include <string>

class TPty {
public:
    TPty();   // throws std::runtime_error when no pty can be had
    ~TPty();
    TPty(const TPty&) = delete;
    TPty& operator=(const TPty&) = delete;

    const std::string& SlavePath() const { return FSlavePath; }
    int MasterFd() const { return FMaster; }

    // Bytes the program wrote, read without waiting.
    std::string ReadAvailable();
    // Bytes for the program to receive.
    void Write(const std::string& bytes);

    // Whether a serial port object holds the slave (its exclusive lock).
    bool SlaveInUse() const;

    // The output bit rate the slave is set to now.
    uint32_t SlaveBitRate() const;
    // Whether the slave is set to XON/XOFF flow control in both directions.
    bool SlaveXonXoff() const;

private:
    int FMaster = -1;
    std::string FSlavePath;
};
