#pragma once
// A serial line for tests: the program opens the port end (SlavePath) as its
// serial device; the test talks through the far end.
//
// On Linux each TPty is a fresh pseudo-terminal pair: the slave is the port
// end, the master the far end. On Windows (under wine) the pairs are made
// beforehand by scripts/wine-ctest: socat pseudo-terminal pairs linked into
// the wine prefix as COM ports, listed in WIRESCRIBE_TEST_PTY_PORTS as
// "n=far end;n=far end" (the far end a Z: path); each TPty takes a free one,
// its SlavePath is then \\.\COMn. The script's keeper hangs the far end up
// when the TPty goes (the next TPty gets a fresh pair), as on Linux.

#include <cstddef>
#include <cstdint>
#include <string>

class TPty {
public:
    TPty();  // throws std::runtime_error when no line can be had
    ~TPty();
    TPty(const TPty&) = delete;
    TPty& operator=(const TPty&) = delete;

    const std::string& SlavePath() const { return FSlavePath; }
    // The master's descriptor (Linux only; -1 on Windows).
    int MasterFd() const { return FMaster; }
    // The far end as the platform knows it: the master's descriptor on
    // Linux, the far end's HANDLE on Windows.
    intptr_t FarEnd() const { return FFarEnd; }

    // Bytes the program wrote, read without waiting.
    std::string ReadAvailable();
    // Bytes for the program to receive.
    void Write(const std::string& bytes);
    // As many of `bytes` as the line takes now, without waiting: how many
    // (0 when it is full).
    size_t WriteSome(const std::string& bytes);

    // Whether a serial port object holds the port end (Linux: its exclusive
    // lock; under wine, which does not enforce exclusive opens, whether any
    // program but socat has the pseudo-terminal open).
    bool SlaveInUse() const;

    // The output bit rate the port end is set to now.
    uint32_t SlaveBitRate() const;
    // Whether the port end is set to XON/XOFF flow control in both directions.
    bool SlaveXonXoff() const;

private:
    int FMaster = -1;
    intptr_t FFarEnd = -1;
    int FPortNbr = 0;  // Windows: the COM port taken
    std::string FSlavePath;
};
