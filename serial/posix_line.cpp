// The Linux tty driver's line (serial/posix_driver.h): the line settings
// (DCB to termios and back), the modem lines, purging, and the status query
// with the line errors the tty's counters show.
#include "serial/posix_driver.h"

#include <sys/ioctl.h>

#include <algorithm>
#include <cerrno>
#include <mutex>

namespace {

// Why a settings call on an open descriptor failed.
TCommFailure SettingsFailureKind(int error)
{
    if (PosixIsGone(error)) return TCommFailure::Gone;
    if (error == ENOTTY || error == EINVAL) return TCommFailure::NotSerial;
    return TCommFailure::Other;
}

}  // namespace

bool TPosixCommDriver::SetupQueues(TCommHandle handle, uint32_t inQueue, uint32_t outQueue)
{
    // The tty layer's buffers are fixed and the input queue is our own:
    // any sizes are accepted. The input queue's real size follows from
    // the bit rate once it is set.
    (void)outQueue;
    if (!Holds(handle)) return false;
    FAskedInQueue = inQueue;
    FReceive.SetLimit(inQueue, 0, 10);
    return true;
}

bool TPosixCommDriver::GetState(TCommHandle handle, TDCB& dcb)
{
    if (!Holds(handle)) return false;
    TPosixLine line;
    if (!PosixGetLine(FFd, line)) {
        const int error = errno;
        Refuse(SettingsFailureKind(error), error, "the line settings could not be read");
        return false;
    }
    dcb = FKept;
    dcb.DCBlength = sizeof(TDCB);
    dcb.BaudRate = line.BitRate;
    dcb.ByteSize = line.DataBits;
    dcb.Parity = line.Parity;
    dcb.StopBits = !line.StopBits2 ? stopOne : line.DataBits == 5 ? stopOneAndHalf : stopTwo;
    dcb.Flags = dcbBinary | dcbDtrControlEnable;
    if (line.Parity != 0) dcb.Flags |= dcbParity;
    dcb.Flags |= line.HardwareFlow ? dcbOutxCtsFlow | dcbRtsControlHandshake : dcbRtsControlEnable;
    if (line.XonXoffOut) dcb.Flags |= dcbOutX;
    if (line.XonXoffIn) dcb.Flags |= dcbInX;
    dcb.XonChar = static_cast<char>(line.XonChar);
    dcb.XoffChar = static_cast<char>(line.XoffChar);
    return true;
}

bool TPosixCommDriver::SetState(TCommHandle handle, const TDCB& dcb)
{
    if (!Holds(handle)) return false;
    const std::string unsupported = UnsupportedSetting(dcb);
    if (!unsupported.empty()) return RefuseSetting(unsupported);
    const uint32_t dtr = dcb.Flags & dcbDtrControlMask;
    const uint32_t rts = dcb.Flags & dcbRtsControlMask;

    TPosixLine line;
    line.BitRate = dcb.BaudRate;
    line.DataBits = dcb.ByteSize;
    line.Parity = dcb.Parity;
    // A UART sends one and a half stop bits for "two" with 5 data bits.
    switch (dcb.StopBits) {
    case stopOne: line.StopBits2 = false; break;
    case stopOneAndHalf:
        if (dcb.ByteSize != 5) return RefuseSetting("stop bits 1.5 (only with 5 data bits)");
        line.StopBits2 = true;
        break;
    case stopTwo:
        if (dcb.ByteSize == 5) return RefuseSetting("stop bits 2 (not with 5 data bits)");
        line.StopBits2 = true;
        break;
    default: return RefuseSetting("stop bits code " + std::to_string(dcb.StopBits));
    }
    line.HardwareFlow = CommHardwareFlow(dcb);
    line.XonXoffOut = (dcb.Flags & dcbOutX) != 0;
    line.XonXoffIn = (dcb.Flags & dcbInX) != 0;
    line.XonChar = static_cast<uint8_t>(dcb.XonChar);
    line.XoffChar = static_cast<uint8_t>(dcb.XoffChar);
    TPosixRefusal refusal;
    if (!PosixSetLine(FFd, line, &refusal)) {
        const TCommFailure kind = PosixIsGone(refusal.SystemError) ? TCommFailure::Gone : TCommFailure::SettingRefused;
        Refuse(kind, refusal.SystemError, refusal.Setting);
        return false;
    }

    // Modem lines: a pseudo-terminal has none, so failures are ignored.
    int bits = TIOCM_DTR;
    ioctl(FFd, dtr == dcbDtrControlEnable ? TIOCMBIS : TIOCMBIC, &bits);
    if (rts != dcbRtsControlHandshake) {
        bits = TIOCM_RTS;
        ioctl(FFd, rts == dcbRtsControlEnable ? TIOCMBIS : TIOCMBIC, &bits);
    }
    {
        std::lock_guard<std::mutex> lock(FReceive.Mutex());
        FLine = line;
    }
    FBitsPerChar = CommBitsPerChar(dcb);
    FReceive.SetLimit(FAskedInQueue, line.BitRate, FBitsPerChar);
    // Members with no tty setting (the flow-control thresholds among
    // them) are kept to be reported back.
    FKept = dcb;
    // Raw now: what arrives from here on is data.
    StartReader();
    return true;
}

bool TPosixCommDriver::GetModemStatus(TCommHandle handle, uint32_t& status)
{
    int lines = 0;
    if (!Holds(handle) || ioctl(FFd, TIOCMGET, &lines) != 0) return false;
    status = 0;
    if (lines & TIOCM_CTS) status |= msCtsOn;
    if (lines & TIOCM_DSR) status |= msDsrOn;
    if (lines & TIOCM_RNG) status |= msRingOn;
    if (lines & TIOCM_CAR) status |= msRlsdOn;
    return true;
}

bool TPosixCommDriver::Purge(TCommHandle handle, uint32_t flags)
{
    // Writes never stay pending here, so the abort bits ask for nothing.
    if (!Holds(handle)) return false;
    const bool input = (flags & purgeRxClear) != 0;
    const bool output = (flags & purgeTxClear) != 0;
    bool done = false;
    if (!input) {
        std::lock_guard<std::mutex> lock(FReceive.Mutex());
        return PosixFlush(FFd, false, output);
    }
    // Under the queue's lock: the reader reads only while holding it, so
    // no byte from before the purge can be queued after it.
    FReceive.Clear([&] {
        done = PosixFlush(FFd, true, output);
        FLossNoticed = false;
    });
    return done;
}

TCommResult TPosixCommDriver::ClearError(TCommHandle handle, uint32_t& errors, TComStat& stat)
{
    errors = 0;
    stat = TComStat{};
    if (!Holds(handle)) return TCommResult::Failed;
    size_t queued = 0;
    bool gone = false;
    bool full = false;
    {
        std::lock_guard<std::mutex> lock(FReceive.Mutex());
        queued = FReceive.Queued();
        gone = FReceive.Gone();
        if (queued <= FReceive.Limit() / 2) FLossNoticed = false;
        // A pseudo-terminal refuses its writer's bytes once the driver
        // stops reading: the sender is held, nothing is dropped.
        full =
            queued >= FReceive.Limit() && !FLossNoticed && !FLine.HardwareFlow && !FLine.XonXoffIn && !FPseudoTerminal;
    }
    // What came before the device went is delivered first.
    if (queued == 0) {
        int pending = 0;
        if (gone) return TCommResult::DeviceGone;
        if (ioctl(FFd, FIONREAD, &pending) != 0)
            return PosixIsGone(errno) ? TCommResult::DeviceGone : TCommResult::Failed;
        if (pending == 0 && HungUp()) return TCommResult::DeviceGone;
    }
    stat.cbInQue = static_cast<uint32_t>(std::min<size_t>(queued, UINT32_MAX));

    // The queue is full, the device holds more and nothing holds the
    // sender: the line drops what does not fit. Once until read down.
    int pending = 0;
    if (full && ioctl(FFd, FIONREAD, &pending) == 0 && pending > 0) {
        std::lock_guard<std::mutex> lock(FReceive.Mutex());
        FLossNoticed = true;
        errors |= ceRxOver;
    }

    int unsent = 0;
    if (PosixUnsent(FFd, unsent))
        stat.cbOutQue = static_cast<uint32_t>(std::max(unsent, 0));
    else if (PosixIsGone(errno) && queued == 0)
        return TCommResult::DeviceGone;

    // Line errors are the growth of the driver's counters since the last
    // look; a device without counters (a pseudo-terminal) reports none.
    serial_icounter_struct now{};
    if (FHaveCounts && ioctl(FFd, TIOCGICOUNT, &now) == 0) {
        if (now.buf_overrun != FCounts.buf_overrun) errors |= ceRxOver;
        if (now.overrun != FCounts.overrun) errors |= ceOverrun;
        if (now.parity != FCounts.parity) errors |= ceRxParity;
        if (now.frame != FCounts.frame) errors |= ceFrame;
        if (now.brk != FCounts.brk) errors |= ceBreak;
        FCounts = now;
    }
    return TCommResult::Ok;
}
