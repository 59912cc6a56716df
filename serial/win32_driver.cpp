// The serial driver for Windows, over the communications interface.
#include "serial/CommDriver.h"

#include "serial/Windows_win32.h"

#include <string>
#include <utility>

namespace {

// Errors a port gives once its device has gone (a USB adapter unplugged).
bool IsGone(DWORD error)
{
    switch (error) {
    case ERROR_ACCESS_DENIED:
    case ERROR_NOT_READY:
    case ERROR_BAD_COMMAND:
    case ERROR_GEN_FAILURE:
    case ERROR_DEVICE_NOT_CONNECTED: return true;
    default: return false;
    }
}

// Why CreateFileA failed, in the port object's terms.
TCommFailure OpenFailureKind(DWORD error)
{
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_BAD_NETPATH:
    case ERROR_INVALID_NAME: return TCommFailure::NotFound;
    // What Windows reports for a COM port that another program holds.
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION: return TCommFailure::InUse;
    case ERROR_DEVICE_NOT_CONNECTED:
    case ERROR_NOT_READY: return TCommFailure::Gone;
    default: return TCommFailure::Other;
    }
}

TCommResult Failure()
{
    // Reads the thread's last error, so it must be called straight after the failed call, before
    // anything else can change that value.
    return IsGone(GetLastError()) ? TCommResult::DeviceGone : TCommResult::Failed;
}

TDCB FromWin(const DCB& w)
{
    TDCB d;
    d.DCBlength = w.DCBlength;
    d.BaudRate = w.BaudRate;
    d.Flags = (w.fBinary ? dcbBinary : 0) | (w.fParity ? dcbParity : 0) | (w.fOutxCtsFlow ? dcbOutxCtsFlow : 0)
              | (w.fOutxDsrFlow ? dcbOutxDsrFlow : 0) | (uint32_t{w.fDtrControl} << 4)
              | (w.fDsrSensitivity ? dcbDsrSensitivity : 0) | (w.fTXContinueOnXoff ? dcbTXContinueOnXoff : 0)
              | (w.fOutX ? dcbOutX : 0) | (w.fInX ? dcbInX : 0) | (w.fErrorChar ? dcbErrorChar : 0)
              | (w.fNull ? dcbNull : 0) | (uint32_t{w.fRtsControl} << 12) | (w.fAbortOnError ? dcbAbortOnError : 0);
    d.wReserved = w.wReserved;
    d.XonLim = w.XonLim;
    d.XoffLim = w.XoffLim;
    d.ByteSize = w.ByteSize;
    d.Parity = w.Parity;
    d.StopBits = w.StopBits;
    d.XonChar = w.XonChar;
    d.XoffChar = w.XoffChar;
    d.ErrorChar = w.ErrorChar;
    d.EofChar = w.EofChar;
    d.EvtChar = w.EvtChar;
    d.wReserved1 = w.wReserved1;
    return d;
}

// The reverse of FromWin; a field added to one must be added to the other, or a GetState followed
// by SetState would change it.
DCB ToWin(const TDCB& d)
{
    DCB w{};
    // Set from the real structure and not from `d`, because Windows checks the length and the
    // caller may have left its own unset.
    w.DCBlength = sizeof(DCB);
    w.BaudRate = d.BaudRate;
    w.fBinary = (d.Flags & dcbBinary) != 0;
    w.fParity = (d.Flags & dcbParity) != 0;
    w.fOutxCtsFlow = (d.Flags & dcbOutxCtsFlow) != 0;
    w.fOutxDsrFlow = (d.Flags & dcbOutxDsrFlow) != 0;
    // The mask comes before the shift, so that the higher flags do not end up in the two-bit
    // field.
    w.fDtrControl = (d.Flags & dcbDtrControlMask) >> 4;
    w.fDsrSensitivity = (d.Flags & dcbDsrSensitivity) != 0;
    w.fTXContinueOnXoff = (d.Flags & dcbTXContinueOnXoff) != 0;
    w.fOutX = (d.Flags & dcbOutX) != 0;
    w.fInX = (d.Flags & dcbInX) != 0;
    w.fErrorChar = (d.Flags & dcbErrorChar) != 0;
    w.fNull = (d.Flags & dcbNull) != 0;
    w.fRtsControl = (d.Flags & dcbRtsControlMask) >> 12;
    w.fAbortOnError = (d.Flags & dcbAbortOnError) != 0;
    w.wReserved = d.wReserved;
    w.XonLim = d.XonLim;
    w.XoffLim = d.XoffLim;
    w.ByteSize = d.ByteSize;
    w.Parity = d.Parity;
    w.StopBits = d.StopBits;
    w.XonChar = d.XonChar;
    w.XoffChar = d.XoffChar;
    w.ErrorChar = d.ErrorChar;
    w.EofChar = d.EofChar;
    w.EvtChar = d.EvtChar;
    w.wReserved1 = d.wReserved1;
    return w;
}

class TWin32CommDriver final : public TCommDriver {
public:
    ~TWin32CommDriver() override
    {
        if (FHandle != INVALID_HANDLE_VALUE) CloseHandle(FHandle);
    }

    TCommHandle Open(const std::string& name) override
    {
        if (FHandle != INVALID_HANDLE_VALUE) return CommInvalidHandle;
        FFailure = TCommFailureInfo{};
        const int32_t port = CommPortNumber(name);
        if (port <= 0) {
            // Named as asked (a PortNbr of 0: "COM0"): the reason says what is missing.
            FFailure.Path = name;
            return Refuse(TCommFailure::NotFound, 0, "no device for " + name);
        }
        // The device namespace form: plain "COM10" and above do not open.
        std::string path = CommResolveDevice(port);
        if (path.empty()) path = "\\\\.\\" + name;
        FFailure.Path = path;

        const HANDLE handle =
            CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        if (handle == INVALID_HANDLE_VALUE) {
            const DWORD error = GetLastError();
            return Refuse(OpenFailureKind(error), error);
        }
        // A read returns at once with what is queued; a write returns within
        // 100 ms with the count taken, so a held line never freezes the
        // caller.
        COMMTIMEOUTS timeouts{};
        timeouts.ReadIntervalTimeout = MAXDWORD;
        timeouts.ReadTotalTimeoutMultiplier = 0;
        timeouts.ReadTotalTimeoutConstant = 0;
        timeouts.WriteTotalTimeoutMultiplier = 0;
        timeouts.WriteTotalTimeoutConstant = 100;
        if (!SetCommTimeouts(handle, &timeouts)) {
            // Not a communications device (a file a [Devices] entry names).
            const DWORD error = GetLastError();
            CloseHandle(handle);
            return Refuse(TCommFailure::NotSerial, error);
        }
        FHandle = handle;
        return reinterpret_cast<TCommHandle>(handle);
    }

    bool SetupQueues(TCommHandle handle, uint32_t inQueue, uint32_t outQueue) override
    {
        if (!Holds(handle)) return false;
        if (!SetupComm(FHandle, inQueue, outQueue)) return Refused(TCommFailure::Other, "queue sizes");
        return true;
    }

    bool GetState(TCommHandle handle, TDCB& dcb) override
    {
        DCB w{};
        w.DCBlength = sizeof(DCB);
        if (!Holds(handle)) return false;
        if (!GetCommState(FHandle, &w)) return Refused(TCommFailure::Other, "the line settings could not be read");
        dcb = FromWin(w);
        return true;
    }

    bool SetState(TCommHandle handle, const TDCB& dcb) override
    {
        DCB w = ToWin(dcb);
        if (!Holds(handle)) return false;
        if (!SetCommState(FHandle, &w)) return Refused(TCommFailure::SettingRefused, "line settings");
        return true;
    }

    bool Purge(TCommHandle handle, uint32_t flags) override { return Holds(handle) && PurgeComm(FHandle, flags); }

    TCommResult ClearError(TCommHandle handle, uint32_t& errors, TComStat& stat) override
    {
        errors = 0;
        stat = TComStat{};
        if (!Holds(handle)) return TCommResult::Failed;
        DWORD mask = 0;
        COMSTAT w{};
        if (!ClearCommError(FHandle, &mask, &w)) return Failure();
        errors = mask;
        stat.Flags =
            static_cast<uint8_t>((w.fCtsHold ? csCtsHold : 0) | (w.fDsrHold ? csDsrHold : 0)
                                 | (w.fRlsdHold ? csRlsdHold : 0) | (w.fXoffHold ? csXoffHold : 0)
                                 | (w.fXoffSent ? csXoffSent : 0) | (w.fEof ? csEof : 0) | (w.fTxim ? csTxim : 0));
        stat.cbInQue = w.cbInQue;
        stat.cbOutQue = w.cbOutQue;
        return TCommResult::Ok;
    }

    TCommResult Read(TCommHandle handle, void* buffer, uint32_t count, uint32_t& done) override
    {
        return Transfer(handle, done, [&](DWORD* n) { return ReadFile(FHandle, buffer, count, n, nullptr); });
    }

    // The comm API keeps no arrival times: the time of the read stands in.
    TCommResult ReadTimed(TCommHandle handle, void* buffer, uint32_t count, uint32_t& done,
                          std::vector<TCommArrival>& arrivals) override
    {
        return CommReadStampedNow(*this, handle, buffer, count, done, arrivals);
    }

    TCommResult Write(TCommHandle handle, const void* buffer, uint32_t count, uint32_t& done) override
    {
        return Transfer(handle, done, [&](DWORD* n) { return WriteFile(FHandle, buffer, count, n, nullptr); });
    }

    // WriteFile returns once the bytes are in the driver's buffer (within the
    // write timeouts Open set) and waits for nothing to leave it: both kinds
    // of write are the same call here.
    TCommResult WriteQueued(TCommHandle handle, const void* buffer, uint32_t count, uint32_t& done) override
    {
        return Write(handle, buffer, count, done);
    }

    bool GetModemStatus(TCommHandle handle, uint32_t& status) override
    {
        DWORD w = 0;
        if (!Holds(handle) || !GetCommModemStatus(FHandle, &w)) return false;
        status = w;
        return true;
    }

    void Close(TCommHandle handle) override
    {
        if (!Holds(handle)) return;
        CloseHandle(FHandle);
        FHandle = INVALID_HANDLE_VALUE;
    }

    // The system's own buffer is the input queue and no thread fills it:
    // what it still holds is read out before the handle is closed.
    void CloseGone(TCommHandle handle, TInputQueue& left) override
    {
        left.Clear();
        if (!Holds(handle)) return;
        for (;;) {
            size_t room = 0;
            uint8_t* space = left.Space(TInputQueue::kBlockSize, room);
            uint32_t done = 0;
            const TCommResult result = Read(handle, space, static_cast<uint32_t>(room), done);
            if (done == 0) break;
            left.Commit(std::min<size_t>(done, room), CommClockNs());
            if (result != TCommResult::Ok) break;
        }
        Close(handle);
    }

    TCommFailureInfo LastFailure() const override { return FFailure; }

    // The comm API tells nothing of when bytes arrived.
    TCommTiming ArrivalTiming() const override { return TCommTiming(); }
    // Reads go straight to the device (no reader thread, no queue of ours):
    // nothing to wait on, the device is looked at by the clock.
    intptr_t ReceiveWaitable(TCommHandle) override { return -1; }

private:
    // Notes why the latest Open failed; the invalid handle for Open to return.
    TCommHandle Refuse(TCommFailure kind, DWORD error, std::string detail = std::string())
    {
        // Path is left as Open set it, so the report keeps the device's name next to the reason.
        FFailure.Kind = kind;
        FFailure.SystemError = static_cast<int>(error);
        FFailure.Detail = std::move(detail);
        return CommInvalidHandle;
    }

    // A later step of Open failed (the error is the system's last); false.
    bool Refused(TCommFailure kind, std::string detail)
    {
        const DWORD error = GetLastError();
        Refuse(IsGone(error) && kind != TCommFailure::SettingRefused ? TCommFailure::Gone : kind, error,
               std::move(detail));
        return false;
    }

    bool Holds(TCommHandle handle) const
    {
        // The first test is needed because a failed Open also hands out an invalid handle, which
        // must not match the empty FHandle of a closed port.
        return FHandle != INVALID_HANDLE_VALUE && handle == reinterpret_cast<TCommHandle>(FHandle);
    }

    // A ReadFile or WriteFile through the port's handle (`call`, given where
    // to put the count); the bytes it moved in `done`.
    template <typename TCall>
    TCommResult Transfer(TCommHandle handle, uint32_t& done, TCall call)
    {
        done = 0;
        if (!Holds(handle)) return TCommResult::Failed;
        DWORD n = 0;
        const BOOL ok = call(&n);
        done = n;
        return ok ? TCommResult::Ok : Failure();
    }

    HANDLE FHandle = INVALID_HANDLE_VALUE;
    TCommFailureInfo FFailure;  // of the latest Open
};

}  // namespace

std::unique_ptr<TCommDriver> NewPlatformCommDriver()
{
    return std::make_unique<TWin32CommDriver>();
}
