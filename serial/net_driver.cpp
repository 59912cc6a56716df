// The driver for network ports (serial/net_driver.h says which file does
// what): connecting, the calls on an open port, closing, and whether a
// network device answers.
#include "serial/net_driver.h"

#include <algorithm>
#include <atomic>
#include <mutex>

namespace {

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

}  // namespace

TNetCommDriver::~TNetCommDriver()
{
    if (FSocket) Close(FHandle);
}

TCommHandle TNetCommDriver::Open(const std::string& name)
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

bool TNetCommDriver::SetupQueues(TCommHandle handle, uint32_t inQueue, uint32_t outQueue)
{
    (void)outQueue;
    if (!Holds(handle)) return false;
    FAskedInQueue = inQueue;
    FReceive.SetLimit(inQueue, FKept.BaudRate, CommBitsPerChar(FKept));
    return true;
}

bool TNetCommDriver::Purge(TCommHandle handle, uint32_t flags)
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
            const uint8_t what =
                static_cast<uint8_t>((input ? ComPort::PurgeReceived : 0) | (output ? ComPort::PurgeToSend : 0));
            AppendComPortCommand(FOut, ComPort::PurgeData, what);
            SendLocked();
        }
    }
    FChanged.notify_all();
    FSocket->Wake();
    return true;
}

TCommResult TNetCommDriver::ClearError(TCommHandle handle, uint32_t& errors, TComStat& stat)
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

bool TNetCommDriver::GetModemStatus(TCommHandle handle, uint32_t& status)
{
    if (!Holds(handle)) return false;
    std::lock_guard<std::mutex> lock(FReceive.Mutex());
    if (!FSession.HasModemState()) return false;
    status = FSession.ModemState() & (msCtsOn | msDsrOn | msRingOn | msRlsdOn);
    return true;
}

void TNetCommDriver::Close(TCommHandle handle)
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

void TNetCommDriver::CloseGone(TCommHandle handle, TInputQueue& left)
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

TCommHandle TNetCommDriver::Refuse(TCommFailure kind, int error, std::string detail)
{
    FFailure.Kind = kind;
    FFailure.SystemError = error;
    FFailure.Detail = std::move(detail);
    return CommInvalidHandle;
}

bool TNetCommDriver::RefuseSetting(std::string setting)
{
    Refuse(TCommFailure::SettingRefused, 0, std::move(setting));
    return false;
}

// Bytes the server's line has not had the time to send yet, by the
// configured rate (the server itself does not tell).
uint64_t TNetCommDriver::OnTheLine() const
{
    const Clock::time_point now = Clock::now();
    if (FLineFreeAt <= now) return 0;
    const double seconds = std::chrono::duration<double>(FLineFreeAt - now).count();
    return static_cast<uint64_t>(seconds * FKept.BaudRate / CommBitsPerChar(FKept)) + 1;
}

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
