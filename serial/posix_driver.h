#pragma once
// The serial driver for Linux ttys, TPosixCommDriver, in a file per job:
//   posix_driver.cpp  opening and closing the device, why an open failed
//   posix_line.cpp    line settings, modem lines, purge, status and line errors
//   posix_reader.cpp  the reader thread and the input queue it fills, reads
//   posix_write.cpp   writes, paced to the line, and waiting for them to drain
// Only these files include this header; the rest of the program knows the
// driver as a TCommDriver (NewPlatformCommDriver).
//
// Port n is /dev/ttyS(n-1) unless the installed resolver maps it elsewhere
// (a USB adapter, a pseudo-terminal).
//
// Input queue: a tty holds little (a pseudo-terminal about 20 KB, a UART's
// driver 4 KB) and the program reads only every 200 ms, later when its
// thread is held up (a busy machine, a slow repaint). So once the line is
// configured a reader thread inside the driver moves what arrives into a
// queue of the driver's own, as the Windows driver keeps its own buffers.
// How big it may grow belongs to the driver: the size SetupQueues asks for
// is a request. It holds ten seconds of what the line carries at the
// configured rate, never less than asked, never less than 1 MiB, and at
// most 64 MiB unless more was asked (InputQueueLimit). Memory is taken in
// blocks as data arrives and given back as it is read (TInputQueue), with
// the time each chunk arrived. The program above stays single-threaded: cbInQue is the
// queue's fill and Read takes from it without waiting.
//
// When the queue is full the thread stops reading, the tty fills, and the
// sender is held (RTS/CTS, XON/XOFF) or, on a line without flow control,
// bytes are dropped. The driver says so: the status query reports ceRxOver
// once for each time the queue was found full, with the device holding more
// and no flow control to hold the sender (a pseudo-terminal always holds
// its writer back, so there a full queue is never a loss); the next time
// counts once the queue has been read down to half (the tty's own buffers
// refill it in bursts, so "the device looked empty once" is no sign of
// having caught up). The tty's overrun counters (TIOCGICOUNT) give
// ceOverrun/ceRxOver too. The reader, the queue, its limit and the gone flag
// are one TReceiveQueue (serial/ReceiveQueue.h), shared with the network
// driver; the descriptor is set before the thread starts and closed after it
// ended.
#include "serial/CommDriver.h"
#include "serial/LineSettings.h"
#include "serial/ReceiveQueue.h"
#include "serial/posix_lowlatency.h"
#include "serial/posix_termios2.h"

#include <linux/serial.h>

#include <chrono>
#include <string>
#include <vector>

// Errors that mean the device itself is gone: USB adapter unplugged,
// pseudo-terminal's far end closed (the tty is then hung up).
bool PosixIsGone(int error);
// Bytes in the tty's transmit queue (TIOCOUTQ); false with errno set when
// the device cannot tell.
bool PosixUnsent(int fd, int& unsent);

class TPosixCommDriver final : public TCommDriver {
public:
    ~TPosixCommDriver() override;

    // posix_driver.cpp
    TCommHandle Open(const std::string& name) override;
    void Close(TCommHandle handle) override;
    TCommFailureInfo LastFailure() const override { return FFailure; }
    TCommTiming ArrivalTiming() const override;
    intptr_t ReceiveWaitable(TCommHandle handle) override { return Holds(handle) ? FReceive.Waitable() : -1; }

    // posix_line.cpp
    bool SetupQueues(TCommHandle handle, uint32_t inQueue, uint32_t outQueue) override;
    bool GetState(TCommHandle handle, TDCB& dcb) override;
    bool SetState(TCommHandle handle, const TDCB& dcb) override;
    bool Purge(TCommHandle handle, uint32_t flags) override;
    TCommResult ClearError(TCommHandle handle, uint32_t& errors, TComStat& stat) override;
    bool GetModemStatus(TCommHandle handle, uint32_t& status) override;

    // posix_reader.cpp
    TCommResult Read(TCommHandle handle, void* buffer, uint32_t count, uint32_t& done) override
    {
        return Take(handle, buffer, count, done, nullptr);
    }
    TCommResult ReadTimed(TCommHandle handle, void* buffer, uint32_t count, uint32_t& done,
                          std::vector<TCommArrival>& arrivals) override
    {
        return Take(handle, buffer, count, done, &arrivals);
    }
    void CloseGone(TCommHandle handle, TInputQueue& left) override;

    // posix_write.cpp
    TCommResult Write(TCommHandle handle, const void* buffer, uint32_t count, uint32_t& done) override
    {
        return Offer(handle, buffer, count, done, true);
    }
    TCommResult WriteQueued(TCommHandle handle, const void* buffer, uint32_t count, uint32_t& done) override
    {
        return Offer(handle, buffer, count, done, false);
    }

private:
    using Clock = std::chrono::steady_clock;

    bool Holds(TCommHandle handle) const { return FFd >= 0 && handle == FFd; }

    // posix_driver.cpp
    static std::string TtyName(const std::string& path);
    TCommHandle Refuse(TCommFailure kind, int error, std::string detail = std::string());
    bool RefuseSetting(std::string setting);
    void CloseDevice();

    // posix_reader.cpp
    TCommResult Take(TCommHandle handle, void* buffer, uint32_t count, uint32_t& done,
                     std::vector<TCommArrival>* arrivals);
    void StartReader();
    void StopReader();
    void CloseWakePipe();
    void ReadInput();
    bool HungUp() const;

    // posix_write.cpp
    TCommResult Offer(TCommHandle handle, const void* buffer, uint32_t count, uint32_t& done, bool waitSent);
    uint32_t BytesPerWindow() const;
    bool WaitDrained(Clock::time_point deadline, TCommResult& result) const;

    int FFd = -1;
    TPosixLine FLine;  // written before the reader starts, under the queue's lock
    uint32_t FBitsPerChar = 10;
    TDCB FKept;
    serial_icounter_struct FCounts{};
    bool FHaveCounts = false;
    bool FPseudoTerminal = false;  // a full queue holds the sender back
    TLowLatency FLatency;  // asked at open, put back at close
    TCommFailureInfo FFailure;
    uint32_t FAskedInQueue = 0;

    int FWake[2] = {-1, -1};  // written to stop the reader's poll
    TReceiveQueue FReceive;  // the reader, its queue and its lock
    // Under the queue's lock: a loss was reported for the queue being full; cleared once the queue
    // has been read down to half.
    bool FLossNoticed = false;
};
