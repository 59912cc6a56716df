// The network driver's line settings (serial/net_driver.h): a tcp:// port
// keeps them for the bit rate alone; an rfc2217:// port sends them to the
// server with COM-PORT-OPTION and checks its answers.
#include "serial/net_driver.h"

#include <algorithm>
#include <mutex>
#include <thread>

namespace {

using std::chrono::milliseconds;

// How long to wait before connecting again to a server that closed the
// connection while the line was being set up.
constexpr milliseconds kReconnectPause{25};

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

}  // namespace

bool TNetCommDriver::GetState(TCommHandle handle, TDCB& dcb)
{
    // The settings are the server's; what this end last asked for (or
    // the usual defaults) stands for them.
    if (!Holds(handle)) return false;
    dcb = FKept;
    return true;
}

bool TNetCommDriver::SetState(TCommHandle handle, const TDCB& dcb)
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

// Sends the line settings and the modem lines with COM-PORT-OPTION and
// checks the server's answers: the bit rate within the tolerance, the
// rest exactly. False (with the refused setting noted) when the server
// refuses one, answers with another value, or does not answer in time.
bool TNetCommDriver::SetServerLine(const TDCB& dcb)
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
        FSocket = TNetSocket::Connect(FAddress.Host, FAddress.Port,
                                      static_cast<int>(std::max<int64_t>(left.count(), 1)), failure);
        if (!FSocket) return ServerClosed();
        StartSession();
    }
}

// One try of SetServerLine on the connection there is: Refused with the
// refusal noted, Closed when the server closed the connection first.
TNetCommDriver::TSetting TNetCommDriver::TryServerLine(const TDCB& dcb, uint8_t parity, uint8_t stop, uint8_t flow,
                                                       bool hardware, Clock::time_point deadline)
{
    const std::string rate = "bit rate " + std::to_string(dcb.BaudRate);
    const std::string late =
        " (no answer from the server within " + std::to_string(kNetSettingsTimeoutMs / 1000) + " s)";
    const auto refuse = [this](std::string setting) {
        RefuseSetting(std::move(setting));
        return TSetting::Refused;
    };
    std::unique_lock<std::mutex> lock(FReceive.Mutex());
    FChanged.wait_until(lock, deadline, [this] {
        return FReceive.Gone() || FSession.ComPort() != TRfc2217Session::TAgreement::Pending;
    });
    if (FSession.ComPort() == TRfc2217Session::TAgreement::Refused)
        return refuse(rate
                      + " (the server takes no line settings: it refused the telnet COM-PORT-OPTION;"
                        " for a raw connection use tcp:// and set the line at the server)");
    if (FReceive.Gone()) return TSetting::Closed;
    // A server that closed the tries before this one closes this one too:
    // the time ran out before it did.
    if (FSession.ComPort() != TRfc2217Session::TAgreement::Agreed && FClosedInSetup) return TSetting::Closed;
    if (FSession.ComPort() != TRfc2217Session::TAgreement::Agreed)
        return refuse(rate + " (the server did not agree to the telnet COM-PORT-OPTION within "
                      + std::to_string(kNetSettingsTimeoutMs / 1000) + " s: is it an RFC 2217 server?)");

    const uint8_t asked[] = {ComPort::SetBaudRate, ComPort::SetDataSize, ComPort::SetParity, ComPort::SetStopSize,
                             ComPort::SetControl};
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
    AppendComPortCommand(
        FOut, ComPort::SetLineStateMask,
        static_cast<uint8_t>(ComPort::LineOverrun | ComPort::LineParity | ComPort::LineFraming | ComPort::LineBreak));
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
