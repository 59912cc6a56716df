// The driver for network ports: rfc2217:// and tcp:// devices over a TCP
// connection (serial/NetDriver.h says what it promises).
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

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// A write offers what the line carries in this time and returns within it,
// as a local port's does.
constexpr milliseconds kWriteWindow{100};
// What one socket read takes at most.
constexpr size_t kReadChunk = 64 * 1024;
// How long to wait before connecting again to a server that closed the
// connection while the line was being set up.
constexpr milliseconds kReconnectPause{25};

TCommFailure FailureKind(TNetError error)
{
    switch (error) {
    case TNetError::Refused: return TCommFailure::ConnectionRefused;
    case TNetError::Unreachable: return TCommFailure::HostUnreachable;
    case TNetError::TimedOut: return TCommFailure::ConnectTimedOut;
    case TNetError::NameNotFound: return TCommFailure::HostNotFound;
    default: return TCommFailure::Other;
    }
}

TNetState StateOf(TNetError error)
{
    switch (error) {
    case TNetError::None: return TNetState::Reachable;
    case TNetError::Refused: return TNetState::Refused;
    case TNetError::TimedOut: return TNetState::TimedOut;
    case TNetError::NameNotFound: return TNetState::NameNotFound;
    default: return TNetState::Unreachable;
    }
}

TCommHandle NextHandle()
{
    // Handles of their own, so that no call meant for another driver's
    // device is ever taken for this one.
    static std::atomic<TCommHandle> next{0x4E450000};
    return next++;
}

const char* ParityName(uint8_t parity)
{
    switch (parity) {
    case parityNone: return "none";
    case parityOdd: return "odd";
    case parityEven: return "even";
    case parityMark: return "mark";
    case paritySpace: return "space";
    default: return "unknown";
    }
}

// The COM-PORT-OPTION values and what the server answers, named for the user.
std::string ComParityName(uint32_t value)
{
    static const char* const names[] = {"?", "none", "odd", "even", "mark", "space"};
    return value >= 1 && value <= 5 ? names[value] : "code " + std::to_string(value);
}

std::string ComStopName(uint32_t value)
{
    switch (value) {
    case ComPort::StopOne: return "1";
    case ComPort::StopTwo: return "2";
    case ComPort::StopOneAndHalf: return "1.5";
    default: return "code " + std::to_string(value);
    }
}

std::string ComFlowName(uint32_t value)
{
    switch (value) {
    case ComPort::FlowNone: return "none";
    case ComPort::FlowXonXoff: return "XON/XOFF";
    case ComPort::FlowHardware: return "RTS/CTS";
    default: return "code " + std::to_string(value);
    }
}

class TNetCommDriver final : public TCommDriver {
public:
    ~TNetCommDriver() override
    {
        if (FSocket) Close(FHandle);
    }

    TCommHandle Open(const std::string& name) override
    {
        if (FSocket) return CommInvalidHandle;
        FFailure = TCommFailureInfo{};
        const int32_t port = CommPortNumber(name);
        const std::string device = port > 0 ? CommResolveDevice(port) : std::string();
        FFailure.Path = device;
        std::string error;
        if (!ParseNetAddress(device, FAddress, error)) return Refuse(TCommFailure::BadAddress, 0, error);

        TNetFailure failure;
        FSocket = TNetSocket::Connect(FAddress.Host, FAddress.Port, kNetConnectTimeoutMs, failure);
        if (!FSocket) {
            NoteNetDeviceState(device, StateOf(failure.Kind));
            return Refuse(FailureKind(failure.Kind), failure.SystemError, failure.Message);
        }
        FDevice = device;
        FHandle = NextHandle();
        FKept = TDCB{};
        FKept.DCBlength = sizeof(TDCB);
        FKept.BaudRate = 9600;
        FKept.ByteSize = 8;
        FKept.Flags = dcbBinary | dcbDtrControlEnable | dcbRtsControlEnable;
        FKept.XonChar = 0x11;
        FKept.XoffChar = 0x13;
        FLineFreeAt = Clock::time_point{};
        StartSession();
        return FHandle;
    }

    bool SetupQueues(TCommHandle handle, uint32_t inQueue, uint32_t outQueue) override
    {
        (void)outQueue;
        if (!Holds(handle)) return false;
        FAskedInQueue = inQueue;
        FReceive.SetLimit(inQueue, FKept.BaudRate, CommBitsPerChar(FKept));
        return true;
    }

    bool GetState(TCommHandle handle, TDCB& dcb) override
    {
        // The settings are the server's; what this end last asked for (or
        // the usual defaults) stands for them.
        if (!Holds(handle)) return false;
        dcb = FKept;
        return true;
    }

    bool SetState(TCommHandle handle, const TDCB& dcb) override
    {
        if (!Holds(handle)) return false;
        const std::string unsupported = UnsupportedSetting(dcb);
        if (!unsupported.empty()) return RefuseSetting(unsupported);
        if (Telnet() && !SetServerLine(dcb)) return false;
        FKept = dcb;
        // The rate the server answered (within the tolerance) is the line's.
        if (Telnet() && FServerRate != 0) FKept.BaudRate = FServerRate;
        FReceive.SetLimit(FAskedInQueue, dcb.BaudRate, CommBitsPerChar(dcb));
        return true;
    }

    bool Purge(TCommHandle handle, uint32_t flags) override
    {
        if (!Holds(handle)) return false;
        const bool input = (flags & purgeRxClear) != 0;
        const bool output = (flags & purgeTxClear) != 0;
        if (input) FReceive.Clear();
        {
            std::lock_guard<std::mutex> lock(FReceive.Mutex());
            // The server's buffers: what it holds for us, what it holds for
            // the device. Bytes still on their way cannot be called back.
            // (What waits here to be sent stays: it may end in the middle of
            // a telnet command.)
            if (Telnet() && FSession.ComPort() == TRfc2217Session::TAgreement::Agreed && (input || output)) {
                const uint8_t what = static_cast<uint8_t>((input ? ComPort::PurgeReceived : 0)
                                                          | (output ? ComPort::PurgeToSend : 0));
                AppendComPortCommand(FOut, ComPort::PurgeData, what);
                SendLocked();
            }
        }
        FChanged.notify_all();
        FSocket->Wake();
        return true;
    }

    TCommResult ClearError(TCommHandle handle, uint32_t& errors, TComStat& stat) override
    {
        errors = 0;
        stat = TComStat{};
        if (!Holds(handle)) return TCommResult::Failed;
        size_t queued = 0;
        size_t unsent = 0;
        {
            std::lock_guard<std::mutex> lock(FReceive.Mutex());
            queued = FReceive.Queued();
            unsent = FOut.size();
            if (queued == 0 && FReceive.Gone()) return TCommResult::DeviceGone;
            // The server's port reports its line errors (when it does).
            const uint8_t line = FSession.TakeLineErrors();
            if (line & ComPort::LineOverrun) errors |= ceOverrun;
            if (line & ComPort::LineParity) errors |= ceRxParity;
            if (line & ComPort::LineFraming) errors |= ceFrame;
            if (line & ComPort::LineBreak) errors |= ceBreak;
        }
        // A full queue here loses nothing: TCP holds the server until there
        // is room again.
        stat.cbInQue = static_cast<uint32_t>(std::min<size_t>(queued, UINT32_MAX));
        // Not yet sent: what waits here, what the server has not
        // acknowledged, and on an rfc2217:// port what the server's line
        // cannot have sent yet at its rate. Closing the port purges the
        // server's queue, so a caller that lets the output leave first
        // (wirescribe-cli after a playback) waits for all of it.
        const long unacknowledged = FSocket->Unacknowledged();
        uint64_t pending = unsent + static_cast<uint64_t>(std::max(unacknowledged, 0L));
        if (Telnet()) pending = std::max(pending, OnTheLine());
        stat.cbOutQue = static_cast<uint32_t>(std::min<uint64_t>(pending, UINT32_MAX));
        return TCommResult::Ok;
    }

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

    bool GetModemStatus(TCommHandle handle, uint32_t& status) override
    {
        if (!Holds(handle)) return false;
        std::lock_guard<std::mutex> lock(FReceive.Mutex());
        if (!FSession.HasModemState()) return false;
        status = FSession.ModemState() & (msCtsOn | msDsrOn | msRingOn | msRlsdOn);
        return true;
    }

    void Close(TCommHandle handle) override
    {
        if (!Holds(handle)) return;
        const bool gone = FReceive.Look().Gone;
        StopSession();
        {
            std::lock_guard<std::mutex> lock(FReceive.Mutex());
            FOut.clear();
        }
        if (!gone) NoteNetDeviceState(FDevice, TNetState::Reachable);
        FHandle = CommInvalidHandle;
    }

    void CloseGone(TCommHandle handle, TInputQueue& left) override
    {
        left.Clear();
        if (!Holds(handle)) return;
        // The reader ends first, then its queue changes hands.
        left = FReceive.StopAndTakeAll();
        // What the socket still holds came before the end too (the reader
        // stops at a broken send, or waited on a full queue).
        std::vector<uint8_t> wire(kReadChunk);
        std::vector<uint8_t> data(kReadChunk);
        {
            std::lock_guard<std::mutex> lock(FReceive.Mutex());
            for (;;) {
                TNetFailure failure;
                const size_t n = FSocket->Receive(wire.data(), wire.size(), failure);
                if (n == 0) break;
                const int64_t arrival = CommClockNs();
                size_t m = n;
                const uint8_t* bytes = wire.data();
                if (Telnet()) {
                    m = FSession.Receive(wire.data(), n, data.data(), FOut);
                    bytes = data.data();
                }
                for (size_t done = 0; done < m;) {
                    size_t room = 0;
                    uint8_t* space = left.Space(m - done, room);
                    std::copy_n(bytes + done, room, space);
                    left.Commit(room, arrival);
                    done += room;
                }
            }
            FOut.clear();
        }
        FSocket.reset();
        FHandle = CommInvalidHandle;
    }

    TCommFailureInfo LastFailure() const override { return FFailure; }

    // A socket read tells when the server sent, not when its line carried
    // the bytes: nothing finer is known.
    TCommTiming ArrivalTiming() const override { return TCommTiming(); }

private:
    bool Holds(TCommHandle handle) const { return FSocket && handle == FHandle; }

    // Offers what the line carries in the write window. Taken is what the
    // socket took within the window: what is still here when the window
    // ends (a server not reading) or the connection ends is removed again,
    // and not counted as sent.
    TCommResult Offer(TCommHandle handle, const void* buffer, uint32_t count, uint32_t& done)
    {
        done = 0;
        if (!Holds(handle)) return TCommResult::Failed;
        if (count == 0) return TCommResult::Ok;
        const Clock::time_point deadline = Clock::now() + kWriteWindow;
        std::unique_lock<std::mutex> lock(FReceive.Mutex());
        // Telnet commands waiting go first; while the server holds us
        // (FLOWCONTROL-SUSPEND) nothing new is taken.
        FChanged.wait_until(lock, deadline,
                            [this] { return FReceive.Gone() || (FOut.empty() && !FSession.Suspended()); });
        if (FReceive.Gone()) return TCommResult::DeviceGone;
        if (!FOut.empty() || FSession.Suspended()) return TCommResult::Ok;

        const auto* bytes = static_cast<const uint8_t*>(buffer);
        const uint32_t offered = std::min(count, CommBytesPerWindow(FKept.BaudRate, CommBitsPerChar(FKept),
                                                                    static_cast<uint32_t>(kWriteWindow.count())));
        // The block's place in the stream of bytes given to the socket.
        const uint64_t start = FOutSent + FOut.size();
        if (Telnet())
            TelnetEscape(bytes, offered, FOut);
        else
            FOut.insert(FOut.end(), bytes, bytes + offered);
        const uint64_t end = FOutSent + FOut.size();
        SendLocked();
        if (FOutSent < end) FSocket->Wake();
        // The caller may pause after this block: let it leave for the server
        // first, so that the pause starts when the server has it.
        FChanged.wait_until(lock, deadline, [this, end] { return FReceive.Gone() || FOutSent >= end; });

        // The bytes whose wire form the socket has begun to take (an escaped
        // 0xFF goes whole); the rest of the block is removed.
        const uint64_t sent = FOutSent > start ? std::min(FOutSent, end) - start : 0;
        uint64_t wire = 0;
        while (done < offered && wire < sent) {
            wire += Telnet() && bytes[done] == 0xFF ? 2 : 1;
            ++done;
        }
        if (start + wire < end) {
            const auto from = FOut.begin() + static_cast<std::ptrdiff_t>(start + wire - FOutSent);
            FOut.erase(from, from + static_cast<std::ptrdiff_t>(end - (start + wire)));
        }
        if (done > 0) {
            // When the server's line will have sent them, at its rate.
            const Clock::time_point now = Clock::now();
            FLineFreeAt = std::max(FLineFreeAt, now)
                          + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(
                              static_cast<double>(done) * CommBitsPerChar(FKept) / std::max<uint32_t>(FKept.BaudRate, 1)));
        }
        return FReceive.Gone() && done < offered ? TCommResult::DeviceGone : TCommResult::Ok;
    }
    bool Telnet() const { return FAddress.Protocol == TNetProtocol::Rfc2217; }

    TCommHandle Refuse(TCommFailure kind, int error, std::string detail = std::string())
    {
        FFailure.Kind = kind;
        FFailure.SystemError = error;
        FFailure.Detail = std::move(detail);
        return CommInvalidHandle;
    }

    bool RefuseSetting(std::string setting)
    {
        Refuse(TCommFailure::SettingRefused, 0, std::move(setting));
        return false;
    }

    // Sends the line settings and the modem lines with COM-PORT-OPTION and
    // checks the server's answers: the bit rate within the tolerance, the
    // rest exactly. False (with the refused setting noted) when the server
    // refuses one, answers with another value, or does not answer in time.
    bool SetServerLine(const TDCB& dcb)
    {
        const std::string rate = "bit rate " + std::to_string(dcb.BaudRate);
        // A rate of 0 asks the server for its rate instead of setting one.
        if (dcb.BaudRate == 0) return RefuseSetting(rate);
        if (dcb.ByteSize < 5 || dcb.ByteSize > 8) return RefuseSetting("data bits " + std::to_string(dcb.ByteSize));
        uint8_t parity = 0;
        switch (dcb.Parity) {
        case parityNone: parity = ComPort::ParityNone; break;
        case parityOdd: parity = ComPort::ParityOdd; break;
        case parityEven: parity = ComPort::ParityEven; break;
        case parityMark: parity = ComPort::ParityMark; break;
        case paritySpace: parity = ComPort::ParitySpace; break;
        default: return RefuseSetting("parity code " + std::to_string(dcb.Parity));
        }
        uint8_t stop = 0;
        switch (dcb.StopBits) {
        case stopOne: stop = ComPort::StopOne; break;
        case stopOneAndHalf: stop = ComPort::StopOneAndHalf; break;
        case stopTwo: stop = ComPort::StopTwo; break;
        default: return RefuseSetting("stop bits code " + std::to_string(dcb.StopBits));
        }
        const uint32_t rts = dcb.Flags & dcbRtsControlMask;
        const bool hardware = (dcb.Flags & dcbOutxCtsFlow) != 0 || rts == dcbRtsControlHandshake;
        const bool xonxoff = (dcb.Flags & (dcbOutX | dcbInX)) != 0;
        if (hardware && xonxoff) return RefuseSetting("flow control RTS/CTS and XON/XOFF together");
        const uint8_t flow = hardware ? ComPort::FlowHardware : xonxoff ? ComPort::FlowXonXoff : ComPort::FlowNone;

        const Clock::time_point deadline = Clock::now() + milliseconds(kNetSettingsTimeoutMs);
        FClosedInSetup = false;
        for (;;) {
            const TSetting result = TryServerLine(dcb, parity, stop, flow, hardware, deadline);
            if (result != TSetting::Closed) return result == TSetting::Done;
            FClosedInSetup = true;
            // The server closed the connection before it answered. ser2net
            // does so for a moment after a client has left, while it still
            // releases its port: connect again while there is time.
            if (Clock::now() + kReconnectPause >= deadline) return ServerClosed();
            std::this_thread::sleep_for(kReconnectPause);
            StopSession();
            TNetFailure failure;
            const auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now());
            FSocket = TNetSocket::Connect(FAddress.Host, FAddress.Port, static_cast<int>(std::max<int64_t>(left.count(), 1)),
                                          failure);
            if (!FSocket) return ServerClosed();
            StartSession();
        }
    }

    enum class TSetting { Done, Refused, Closed };

    // One try of SetServerLine on the connection there is: Refused with the
    // refusal noted, Closed when the server closed the connection first.
    TSetting TryServerLine(const TDCB& dcb, uint8_t parity, uint8_t stop, uint8_t flow, bool hardware,
                           Clock::time_point deadline)
    {
        const std::string rate = "bit rate " + std::to_string(dcb.BaudRate);
        const std::string late = " (no answer from the server within " + std::to_string(kNetSettingsTimeoutMs / 1000)
                                 + " s)";
        const auto refuse = [this](std::string setting) {
            RefuseSetting(std::move(setting));
            return TSetting::Refused;
        };
        std::unique_lock<std::mutex> lock(FReceive.Mutex());
        FChanged.wait_until(lock, deadline, [this] {
            return FReceive.Gone() || FSession.ComPort() != TRfc2217Session::TAgreement::Pending;
        });
        if (FSession.ComPort() == TRfc2217Session::TAgreement::Refused)
            return refuse(rate + " (the server takes no line settings: it refused the telnet COM-PORT-OPTION;"
                          " for a raw connection use tcp:// and set the line at the server)");
        if (FReceive.Gone()) return TSetting::Closed;
        // A server that closed the tries before this one closes this one too:
        // the time ran out before it did.
        if (FSession.ComPort() != TRfc2217Session::TAgreement::Agreed && FClosedInSetup) return TSetting::Closed;
        if (FSession.ComPort() != TRfc2217Session::TAgreement::Agreed)
            return refuse(rate + " (the server did not agree to the telnet COM-PORT-OPTION within "
                          + std::to_string(kNetSettingsTimeoutMs / 1000) + " s: is it an RFC 2217 server?)");

        const uint8_t asked[] = {ComPort::SetBaudRate, ComPort::SetDataSize, ComPort::SetParity,
                                 ComPort::SetStopSize, ComPort::SetControl};
        uint32_t before[ComPort::CommandCount] = {};
        for (uint8_t command : asked) before[command] = FSession.Answer(command).Count;
        AppendComPortBaudRate(FOut, dcb.BaudRate);
        AppendComPortCommand(FOut, ComPort::SetDataSize, dcb.ByteSize);
        AppendComPortCommand(FOut, ComPort::SetParity, parity);
        AppendComPortCommand(FOut, ComPort::SetStopSize, stop);
        AppendComPortCommand(FOut, ComPort::SetControl, flow);
        // The modem lines and the line errors to be told of. A server whose
        // port has no modem lines may not answer these: that is no refusal.
        const uint32_t dtr = dcb.Flags & dcbDtrControlMask;
        const uint32_t rts = dcb.Flags & dcbRtsControlMask;
        AppendComPortCommand(FOut, ComPort::SetControl, dtr == dcbDtrControlEnable ? ComPort::DtrOn : ComPort::DtrOff);
        if (!hardware)
            AppendComPortCommand(FOut, ComPort::SetControl, rts == dcbRtsControlEnable ? ComPort::RtsOn : ComPort::RtsOff);
        AppendComPortCommand(FOut, ComPort::SetLineStateMask,
                             static_cast<uint8_t>(ComPort::LineOverrun | ComPort::LineParity | ComPort::LineFraming
                                                  | ComPort::LineBreak));
        SendLocked();
        FSocket->Wake();
        const auto answered = [this, &before, &asked] {
            for (uint8_t command : asked)
                if (FSession.Answer(command).Count == before[command]) return false;
            return true;
        };
        FChanged.wait_until(lock, deadline, [this, &answered] { return FReceive.Gone() || answered(); });
        if (FReceive.Gone() && !answered()) return TSetting::Closed;

        // Which setting, in the order they were sent, and what the server said.
        const auto answer = [this, &before](uint8_t command, uint32_t& value) {
            const TRfc2217Session::TAnswer& a = FSession.Answer(command);
            value = a.Value;
            return a.Count != before[command];
        };
        uint32_t value = 0;
        if (!answer(ComPort::SetBaudRate, value)) return refuse(rate + late);
        const uint64_t difference = value > dcb.BaudRate ? value - dcb.BaudRate : dcb.BaudRate - value;
        if (difference * 100 > uint64_t{dcb.BaudRate} * kNetRateTolerancePercent)
            return refuse(rate + " (the server set " + std::to_string(value) + ")");
        FServerRate = value;
        const std::string bits = "data bits " + std::to_string(dcb.ByteSize);
        if (!answer(ComPort::SetDataSize, value)) return refuse(bits + late);
        if (value != dcb.ByteSize) return refuse(bits + " (the server set " + std::to_string(value) + ")");
        const std::string parityText = std::string("parity ") + ParityName(dcb.Parity);
        if (!answer(ComPort::SetParity, value)) return refuse(parityText + late);
        if (value != parity) return refuse(parityText + " (the server set " + ComParityName(value) + ")");
        const std::string stopText = "stop bits " + ComStopName(stop);
        if (!answer(ComPort::SetStopSize, value)) return refuse(stopText + late);
        if (value != stop) return refuse(stopText + " (the server set " + ComStopName(value) + ")");
        const std::string flowText = "flow control " + ComFlowName(flow);
        if (!answer(ComPort::SetControl, value)) return refuse(flowText + late);
        if (value != flow) return refuse(flowText + " (the server set " + ComFlowName(value) + ")");
        return TSetting::Done;
    }

    // A connected socket: a fresh telnet session, nothing queued, the reader
    // started.
    void StartSession()
    {
        {
            std::lock_guard<std::mutex> lock(FReceive.Mutex());
            FSession = TRfc2217Session();
            FOut.clear();
            FOutSent = 0;
            if (Telnet()) FSession.Start(FOut);
        }
        const auto wake = [this] { FSocket->Wake(); };
        FReceive.Start([this] { ReadInput(); }, wake, wake);
        NoteNetDeviceState(FDevice, TNetState::Connected);
        FSocket->Wake();  // the reader sends the telnet requests
    }

    // Ends the reader, then the connection.
    void StopSession()
    {
        FChanged.notify_all();
        FReceive.Stop();
        FSocket.reset();
    }

    bool ServerClosed()
    {
        Refuse(TCommFailure::Gone, 0, "the server closed the connection while the line was being set up");
        return false;
    }

    // Gives the socket what it takes of FOut now, without waiting; a broken
    // connection ends the device. Under the queue's lock.
    void SendLocked()
    {
        if (FReceive.Gone() || FOut.empty()) return;
        TNetFailure failure;
        const size_t n = FSocket->Send(FOut.data(), FOut.size(), failure);
        FOut.erase(FOut.begin(), FOut.begin() + static_cast<std::ptrdiff_t>(n));
        FOutSent += n;
        if (n == 0 && failure.Kind != TNetError::WouldBlock) Lost();
    }

    // The connection has ended. Under the queue's lock.
    void Lost()
    {
        if (FReceive.Gone()) return;
        FReceive.MarkGone();
        NoteNetDeviceState(FDevice, TNetState::Lost);
    }

    TCommResult Take(TCommHandle handle, void* buffer, uint32_t count, uint32_t& done,
                     std::vector<TCommArrival>* arrivals)
    {
        done = 0;
        if (arrivals) arrivals->clear();
        if (!Holds(handle)) return TCommResult::Failed;
        bool gone = false;
        done = static_cast<uint32_t>(FReceive.Take(static_cast<uint8_t*>(buffer), count, arrivals, gone));
        return done == 0 && gone ? TCommResult::DeviceGone : TCommResult::Ok;
    }

    // The reader thread: reads while the queue has room, sends what waits
    // to be sent, until stopped or the connection has ended.
    void ReadInput()
    {
        std::vector<uint8_t> wire(kReadChunk);
        std::vector<uint8_t> data(kReadChunk);
        for (;;) {
            bool read = false;
            bool write = false;
            size_t room = 0;
            {
                std::lock_guard<std::mutex> lock(FReceive.Mutex());
                if (FReceive.StopAsked() || FReceive.Gone()) return;
                room = FReceive.Room();
                read = room > 0;
                FReceive.SetHeld(!read);
                write = !FOut.empty();
            }
            const TNetSocket::TReady ready = FSocket->Wait(read, write, -1);
            if (ready.Writable) {
                std::lock_guard<std::mutex> lock(FReceive.Mutex());
                if (FReceive.StopAsked()) return;
                SendLocked();
            }
            if (ready.Readable) {
                // The data is never more than the bytes on the wire, so what
                // is read always fits the room.
                TNetFailure failure;
                const size_t n = FSocket->Receive(wire.data(), std::min(room, wire.size()), failure);
                const int64_t arrival = CommClockNs();
                std::lock_guard<std::mutex> lock(FReceive.Mutex());
                // Bytes taken from the socket are queued even when the stop
                // came meanwhile: a vanished device's close hands them over.
                if (n > 0) {
                    size_t m = n;
                    const uint8_t* bytes = wire.data();
                    if (Telnet()) {
                        m = FSession.Receive(wire.data(), n, data.data(), FOut);
                        bytes = data.data();
                        SendLocked();
                    }
                    FReceive.Append(bytes, m, arrival);
                } else if (failure.Kind != TNetError::WouldBlock) {
                    Lost();
                }
                if (FReceive.StopAsked()) return;
            }
            FChanged.notify_all();
        }
    }

    // Bytes the server's line has not had the time to send yet, by the
    // configured rate (the server itself does not tell).
    uint64_t OnTheLine() const
    {
        const Clock::time_point now = Clock::now();
        if (FLineFreeAt <= now) return 0;
        const double seconds = std::chrono::duration<double>(FLineFreeAt - now).count();
        return static_cast<uint64_t>(seconds * FKept.BaudRate / CommBitsPerChar(FKept)) + 1;
    }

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
    uint64_t FOutSent = 0;      // bytes the socket has taken from FOut this session
    bool FClosedInSetup = false;  // the server closed a try of SetServerLine
    uint32_t FServerRate = 0;     // the bit rate the server answered last
};

}  // namespace

std::unique_ptr<TCommDriver> NewNetCommDriver()
{
    return std::make_unique<TNetCommDriver>();
}

TNetState CheckNetDevice(const std::string& device, int timeoutMs)
{
    TNetAddress address;
    std::string error;
    if (!ParseNetAddress(device, address, error)) return TNetState::NotChecked;
    // A port this program holds open is not disturbed: a server that takes
    // one client at a time may drop it for the newcomer.
    if (NetDeviceState(device) == TNetState::Connected) return TNetState::Connected;
    TNetFailure failure;
    const std::unique_ptr<TNetSocket> socket = TNetSocket::Connect(address.Host, address.Port, timeoutMs, failure);
    const TNetState state = socket ? TNetState::Reachable : StateOf(failure.Kind);
    NoteNetDeviceState(device, state);
    return state;
}
