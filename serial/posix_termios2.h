#pragma once
// Line settings of a Linux tty through termios2, kept apart from the rest of
// the POSIX driver because <asm/termbits.h> and <termios.h> cannot meet in
// one file. Plain types only, so callers need neither.

#include <cstdint>
#include <functional>
#include <string>

struct TPosixLine {
    uint32_t BitRate = 0;  // any rate the device takes, not only the standard ones
    uint8_t DataBits = 8;  // 5..8
    uint8_t Parity = 0;  // 0 none, 1 odd, 2 even, 3 mark, 4 space
    bool StopBits2 = false;  // two stop bits (one and a half with 5 data bits)
    bool HardwareFlow = false;  // RTS/CTS
    bool XonXoffOut = false;  // output paused by XOFF from the far end
    bool XonXoffIn = false;  // XOFF sent when the input fills
    uint8_t XonChar = 0x11;
    uint8_t XoffChar = 0x13;
};

// Why PosixSetLine said no.
struct TPosixRefusal {
    // The setting the device did not take, as a short phrase:
    // "bit rate 115200 (device kept 9600)", "parity even (device kept none)".
    std::string Setting;
    // errno when a call failed (the device may be gone), else 0.
    int SystemError = 0;
};

// How far the bit rate read back may be from the one asked for, in percent
// either way. A UART samples each bit in its middle, so over a 10-bit
// character the two ends may drift apart by about half a bit (5 %) in all;
// 3 % on this end leaves the rest for the far end's own error. Adapters that
// report the rate they really produce (115384 for 115200) are well inside.
constexpr uint32_t kPosixRateTolerancePercent = 3;

// The device's current settings; false when they cannot be read.
bool PosixGetLine(int fd, TPosixLine& line);

// Puts the device in raw, byte-exact mode with `line`. Every field is read
// back: the bit rate may be off by the tolerance above, everything else must
// be exact. When the device kept anything else, its earlier settings are put
// back, `refusal` (when given) says what, and the answer is false.
bool PosixSetLine(int fd, const TPosixLine& line, TPosixRefusal* refusal = nullptr);

// Discards received and/or unsent bytes.
bool PosixFlush(int fd, bool input, bool output);

// For tests: changes the bit rate as PosixSetLine reads it back, as an
// adapter that stores the rate it really produces would (a pseudo-terminal
// keeps any rate). An empty function puts the real read-back back.
void SetPosixReadBackSeam(std::function<uint32_t(uint32_t bitRate)> seam);
