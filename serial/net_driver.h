#pragma once
// The driver for network ports, TNetCommDriver: rfc2217:// and tcp://
// devices over a TCP connection (serial/NetDriver.h says what it promises),
// in a file per job:
//   net_driver.cpp   connecting, the calls on an open port, closing
//   net_line.cpp     line settings, agreed with an RFC 2217 server
//   net_session.cpp  the telnet session, the reader thread, writes
// Only these files include this header.
//
// Threads: the program's thread makes every driver call; the reader thread
// does the socket reads and the sends the program's thread left unfinished.
// The reader, the input queue and the gone flag are one TReceiveQueue
// (serial/ReceiveQueue.h, shared with the POSIX driver); the telnet session
// and the bytes waiting to be sent are shared under its lock too. The socket
// is made before the reader starts and closed after it ended.
#include "serial/NetDriver.h"

#include "serial/LineSettings.h"
#include "serial/NetSocket.h"
#include "serial/ReceiveQueue.h"
#include "serial/Rfc2217.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class TNetCommDriver final : public TCommDriver {
public:
    ~TNetCommDriver() override;

    // net_driver.cpp
    TCommHandle Open(const std::string& name) override;
    bool SetupQueues(TCommHandle handle, uint32_t inQueue, uint32_t outQueue) override;
    bool Purge(TCommHandle handle, uint32_t flags) override;
    TCommResult ClearError(TCommHandle handle, uint32_t& errors, TComStat& stat) override;
    bool GetModemStatus(TCommHandle handle, uint32_t& status) override;
    void Close(TCommHandle handle) override;
    void CloseGone(TCommHandle handle, TInputQueue& left) override;
    TCommFailureInfo LastFailure() const override { return FFailure; }
    // A socket read tells when the server sent, not when its line carried
    // the bytes: nothing finer is known.
    TCommTiming ArrivalTiming() const override { return TCommTiming(); }
    intptr_t ReceiveWaitable(TCommHandle handle) override { return Holds(handle) ? FReceive.Waitable() : -1; }

    // net_line.cpp
    bool GetState(TCommHandle handle, TDCB& dcb) override;
    bool SetState(TCommHandle handle, const TDCB& dcb) override;

    // net_session.cpp
    TCommResult Read(TCommHandle handle, void* buffer, uint32_t count, uint32_t& done) override
    {
        return Take(handle, buffer, count, done, nullptr);
    }
    TCommResult ReadTimed(TCommHandle handle, void* buffer, uint32_t count, uint32_t& done,
                          std::vector<TCommArrival>& arrivals) override
    {
        return Take(handle, buffer, count, done, &arrivals);
    }
    TCommResult Write(TCommHandle handle, const void* buffer, uint32_t count, uint32_t& done) override
    {
        return Offer(handle, buffer, count, done);
    }
    // The transmit queue here is the server's, which no write waits for:
    // both kinds of write wait only for the bytes to leave this driver.
    TCommResult WriteQueued(TCommHandle handle, const void* buffer, uint32_t count, uint32_t& done) override
    {
        return Offer(handle, buffer, count, done);
    }

private:
    using Clock = std::chrono::steady_clock;
    // What one socket read takes at most.
    static constexpr size_t kReadChunk = 64 * 1024;

    bool Holds(TCommHandle handle) const { return FSocket && handle == FHandle; }
    bool Telnet() const { return FAddress.Protocol == TNetProtocol::Rfc2217; }

    // net_driver.cpp
    TCommHandle Refuse(TCommFailure kind, int error, std::string detail = std::string());
    bool RefuseSetting(std::string setting);
    uint64_t OnTheLine() const;

    // net_line.cpp
    enum class TSetting { Done, Refused, Closed };
    bool SetServerLine(const TDCB& dcb);
    TSetting TryServerLine(const TDCB& dcb, uint8_t parity, uint8_t stop, uint8_t flow, bool hardware,
                           Clock::time_point deadline);

    // net_session.cpp
    TCommResult Offer(TCommHandle handle, const void* buffer, uint32_t count, uint32_t& done);
    void StartSession();
    void StopSession();
    bool ServerClosed();
    void SendLocked();
    void Lost();
    TCommResult Take(TCommHandle handle, void* buffer, uint32_t count, uint32_t& done,
                     std::vector<TCommArrival>* arrivals);
    void ReadInput();

    TNetAddress FAddress;
    std::string FDevice;
    std::unique_ptr<TNetSocket> FSocket;
    TCommHandle FHandle = CommInvalidHandle;
    TDCB FKept;  // the settings asked for last
    Clock::time_point FLineFreeAt{};  // when the server's line will have sent what it was given
    TCommFailureInfo FFailure;
    uint32_t FAskedInQueue = 0;

    TReceiveQueue FReceive;  // the reader, the input queue, the gone flag and the lock of all below
    std::condition_variable FChanged;  // bytes sent, answers or data came, the connection ended
    TRfc2217Session FSession;
    std::vector<uint8_t> FOut;  // on the wire's terms, not yet taken by the socket
    uint64_t FOutSent = 0;  // bytes the socket has taken from FOut this session
    bool FClosedInSetup = false;  // the server closed a try of SetServerLine
    uint32_t FServerRate = 0;  // the bit rate the server answered last
};
