#pragma once
// Fine arrival times on USB serial adapters (Linux). FTDI-class chips hand
// received bytes to the host only when a packet fills or their latency
// timer runs out (16 ms by default), which blurs every arrival time by up
// to that. On open the driver asks for low latency where the device has
// it: the tty's ASYNC_LOW_LATENCY flag (TIOCSSERIAL) and the USB serial
// device's sysfs `latency_timer` set to 1 ms; on close both go back to what
// they were. The sysfs file is root's unless a udev rule allows more
// (packaging/99-wirescribe-low-latency.rules); then the timer stays and the
// arrival-time resolution is what it says.
//
// Kept apart from the driver so that tests can reach it: the sysfs root is
// injectable and the two system calls go through a seam.

#include <functional>
#include <string>

// What was asked of a device, to be put back on close, and the outcome.
struct TLowLatency {
    bool FlagSet = false;  // ASYNC_LOW_LATENCY was set here (cleared on restore)
    std::string TimerPath;  // the device's latency_timer; empty when it has none
    int TimerWas = 0;  // its value before, when it was changed here
    bool TimerChanged = false;
    int TimerMs = 0;  // the timer in effect now; 0 when there is none
    int TimerError = 0;  // errno of a refused write of the timer
};

// The system calls, replaceable for tests. GetFlag/SetFlag read and write
// the ASYNC_LOW_LATENCY flag (TIOCGSERIAL/TIOCSSERIAL), false when the
// device has no such setting (a pseudo-terminal: ENOTTY). WriteTimer writes
// a value into a sysfs file and returns 0 or the errno.
struct TLowLatencyCalls {
    std::function<bool(int fd, bool& on)> GetFlag;
    std::function<bool(int fd, bool on)> SetFlag;
    std::function<int(const std::string& path, int value)> WriteTimer;
};
// Empty members use the real calls; no argument puts them all back.
void SetLowLatencyCalls(TLowLatencyCalls calls = TLowLatencyCalls());
// The sysfs root the driver reads ("/sys"; tests give a tree of their own).
void SetPosixSysRoot(const std::string& root);
const std::string& PosixSysRoot();

// Asks the open tty `fd`, named `ttyName` in sysfs ("ttyUSB0"), for low
// latency.
TLowLatency AskLowLatency(int fd, const std::string& ttyName);
// Puts back what AskLowLatency changed.
void RestoreLatency(int fd, const TLowLatency& asked);
