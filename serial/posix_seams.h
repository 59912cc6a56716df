#pragma once
// Seams of the Linux driver for tests: what the driver learns from a real
// serial device and a pseudo-terminal cannot show. Each setter replaces the
// real look-up while its function is set; an empty function puts the real
// one back. Only the Linux build has them.

#include <functional>

// Whether the open device is a pseudo-terminal. The driver asks the device
// node's major number (Unix 98 pseudo-terminal slaves: 136 to 143). A
// pseudo-terminal holds its writer back when the driver stops reading, so a
// full input queue there never means lost bytes.
void SetPosixPseudoTerminalSeam(std::function<bool(int fd)> seam);
