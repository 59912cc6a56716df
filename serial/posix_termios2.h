#pragma once
// Line settings of a Linux tty through termios2, kept apart from the rest of
// the POSIX driver because <asm/termbits.h> and <termios.h> cannot meet in
// one file. Plain types only, so callers need neither.

#include <cstdint>

struct TPosixLine {
    uint32_t BitRate = 0;       // any rate the device takes, not only the standard ones
    uint8_t DataBits = 8;       // 5..8
    uint8_t Parity = 0;         // 0 none, 1 odd, 2 even, 3 mark, 4 space
    bool StopBits2 = false;     // two stop bits (one and a half with 5 data bits)
    bool HardwareFlow = false;  // RTS/CTS
    bool XonXoffOut = false;    // output paused by XOFF from the far end
    bool XonXoffIn = false;     // XOFF sent when the input fills
    uint8_t XonChar = 0x11;
    uint8_t XoffChar = 0x13;
};

// The device's current settings; false when they cannot be read.
bool PosixGetLine(int fd, TPosixLine& line);

// Puts the device in raw, byte-exact mode with `line`. Every field is read
// back: when the device kept anything else, its earlier settings are put
// back and the answer is false.
bool PosixSetLine(int fd, const TPosixLine& line);

// Discards received and/or unsent bytes.
bool PosixFlush(int fd, bool input, bool output);
