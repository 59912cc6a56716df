#include "serial/Comm32Pas.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <utility>

#include "serial/CommDriver.h"
#include "serial/DeviceDriver.h"

const char* const CommOpenErrorText[5] = {
    "No error", "Set DCB error", "Invalid buffer length", "Open failed", "Get comm state failed",
};

namespace {

// A static inside a function is built on first use, so a resolver can be installed even during
// static initialization elsewhere. DriverFactory works the same way.
TCommDeviceResolver& Resolver()
{
    static TCommDeviceResolver resolver;
    return resolver;
}

TCommDriverFactory& DriverFactory()
{
    static TCommDriverFactory factory;
    return factory;
}

std::unique_ptr<TCommDriver> NewCommDriver()
{
    if (DriverFactory()) return DriverFactory()();
    // The platform's driver, or the network driver for a network port.
    return NewDeviceCommDriver();
}

}  // namespace

void SetCommDeviceResolver(TCommDeviceResolver resolver)
{
    Resolver() = std::move(resolver);
}

std::string CommResolveDevice(int32_t portNbr)
{
    // An empty std::function throws when called, so it is tested first.
    return Resolver() ? Resolver()(portNbr) : std::string();
}

int32_t CommPortNumber(const std::string& name)
{
    if (name.size() < 4 || name.size() > 13 || name.compare(0, 3, "COM") != 0) return 0;
    int64_t n = 0;
    for (size_t i = 3; i < name.size(); ++i) {
        if (name[i] < '0' || name[i] > '9') return 0;
        n = n * 10 + (name[i] - '0');
    }
    return n > INT32_MAX ? 0 : static_cast<int32_t>(n);
}

void SetCommDriverFactory(TCommDriverFactory factory)
{
    DriverFactory() = std::move(factory);
}

int64_t CommClockNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

TCommResult CommReadStampedNow(TCommDriver& driver, TCommHandle handle, void* buffer, uint32_t count, uint32_t& done,
                               std::vector<TCommArrival>& arrivals)
{
    arrivals.clear();
    const int64_t now = CommClockNs();
    const TCommResult result = driver.Read(handle, buffer, count, done);
    if (done > 0) arrivals.push_back({0, now});
    return result;
}

TCommObject::TCommObject(const TCommParams& params)
    : TCommObject(params, nullptr)
{}

TCommObject::TCommObject(const TCommParams& params, std::unique_ptr<TCommDriver> driver)
    : FParams(params),
      FDriver(driver ? std::move(driver) : NewCommDriver())
{
    FComStat.Flags = csAll;
}

TCommObject::~TCommObject()
{
    // During destruction this runs TCommObject's own Close, not an override in a derived class.
    Close();
}

uint8_t TCommObject::Open()
{
    // Opening again would lose the handle that is held.
    if (FActive) return 0;

    FHandle = FDriver->Open(FDevicePath.empty() ? "COM" + std::to_string(FParams.PortNbr) : FDevicePath);
    if (FHandle == CommInvalidHandle) return OpenFailed(3, false);
    if (!FDriver->SetupQueues(FHandle, FParams.InQueueSize, FParams.OutQueueSize)) return OpenFailed(2, true);
    PurgeOutput();
    PurgeInput();
    if (!FDriver->GetState(FHandle, FDCB)) return OpenFailed(4, true);

    FDCB.BaudRate = FParams.BitRate;
    FDCB.ByteSize = static_cast<uint8_t>(FParams.DataBits & 0xFF);
    FDCB.XonLim = static_cast<uint16_t>(FParams.InQueueSize / 10);
    FDCB.XoffLim = static_cast<uint16_t>(FParams.InQueueSize / 2);
    switch (FParams.Parity) {
    case 1: FDCB.Parity = parityOdd; break;
    case 2: FDCB.Parity = parityEven; break;
    default: FDCB.Parity = parityNone; break;
    }
    switch (FParams.StopBits) {
    case 1: FDCB.StopBits = stopOneAndHalf; break;
    case 2: FDCB.StopBits = stopTwo; break;
    default: FDCB.StopBits = stopOne; break;
    }
    uint32_t flags = dcbBinary | dcbDtrControlEnable;
    if (FDCB.Parity != parityNone) flags |= dcbParity;
    switch (FParams.FlowCntl) {
    case 1: flags |= dcbOutxCtsFlow | dcbRtsControlHandshake; break;
    case 2: flags |= dcbRtsControlEnable | dcbOutX | dcbInX; break;
    default: flags |= dcbRtsControlEnable; break;
    }
    FDCB.Flags = flags;

    if (!FDriver->SetState(FHandle, FDCB)) return OpenFailed(1, true);
    FActive = true;
    FLastError = 0;
    FLastFailure = TCommFailureInfo{};
    FInputLosses = 0;
    FBreaks = 0;
    FLeftOver.Clear();
    return 0;
}

uint32_t TCommObject::LineBitRate() const
{
    TDCB dcb;
    if (!FActive || !FDriver->GetState(FHandle, dcb) || dcb.BaudRate == 0) return FParams.BitRate;
    return dcb.BaudRate;
}

uint8_t TCommObject::OpenFailed(uint8_t code, bool close)
{
    // Taken before Close: the driver keeps it for the latest Open.
    FLastFailure = FDriver->LastFailure();
    if (FLastFailure.Kind == TCommFailure::None)
        FLastFailure.Kind = code == 1 ? TCommFailure::SettingRefused : TCommFailure::Other;
    if (close) FDriver->Close(FHandle);
    FLastError = code;
    return code;
}

void TCommObject::Close()
{
    FLeftOver.Clear();
    if (!FActive) return;
    PurgeOutput();
    PurgeInput();
    FDriver->Close(FHandle);
    FActive = false;
}

bool TCommObject::QueryStatus()
{
    uint32_t errors = 0;
    TComStat stat;
    switch (FDriver->ClearError(FHandle, errors, stat)) {
    case TCommResult::Ok:
        FLineErrors |= errors;
        FComStat = stat;
        if (errors & (ceRxOver | ceOverrun)) ++FInputLosses;
        if (errors & ceBreak) ++FBreaks;
        return true;
    case TCommResult::DeviceGone: CloseGone(); return false;
    case TCommResult::Failed: break;
    }
    return false;
}

int32_t TCommObject::ReadData(void* buffer, int32_t count)
{
    return Read(buffer, count, nullptr);
}

int32_t TCommObject::ReadDataTimed(void* buffer, int32_t count, std::vector<TCommArrival>& arrivals)
{
    arrivals.clear();
    return Read(buffer, count, &arrivals);
}

int32_t TCommObject::Read(void* buffer, int32_t count, std::vector<TCommArrival>* arrivals)
{
    if (!FActive || !QueryStatus()) return 0;
    if (FComStat.cbInQue == 0) return 0;

    // Both operands fit in 64 bits; a negative count asks for nothing.
    const int64_t n = std::max<int64_t>(0, std::min<int64_t>(count, FComStat.cbInQue));
    uint32_t done = 0;
    const TCommResult result = arrivals ? FDriver->ReadTimed(FHandle, buffer, static_cast<uint32_t>(n), done, *arrivals)
                                        : FDriver->Read(FHandle, buffer, static_cast<uint32_t>(n), done);
    done = std::min<uint32_t>(done, static_cast<uint32_t>(n));
    if (arrivals) {
        // Entries past what was really copied say nothing.
        while (!arrivals->empty() && arrivals->back().Offset >= done) arrivals->pop_back();
    }
    FBytesRead += done;
    if (result == TCommResult::DeviceGone)
        CloseGone();
    else
        UpdateModemStatus();
    return static_cast<int32_t>(done);
}

int32_t TCommObject::WriteData(const void* buffer, int32_t count)
{
    return Write(buffer, count, true);
}

int32_t TCommObject::QueueData(const void* buffer, int32_t count)
{
    return Write(buffer, count, false);
}

int32_t TCommObject::Write(const void* buffer, int32_t count, bool waitSent)
{
    FWriteFailed = false;
    if (!FActive) return 0;
    if (!QueryStatus()) {
        // A port that cannot even report its state takes nothing, ever; a
        // vanished device has closed the object instead.
        FWriteFailed = FActive;
        return 0;
    }

    uint32_t done = 0;
    // Only an output queue filled exactly to the asked size holds the write
    // back; the subtraction wraps like the 32-bit values it compares.
    if (FParams.OutQueueSize - FComStat.cbOutQue != 0 && count > 0) {
        const uint32_t n = static_cast<uint32_t>(count);
        const TCommResult result =
            waitSent ? FDriver->Write(FHandle, buffer, n, done) : FDriver->WriteQueued(FHandle, buffer, n, done);
        done = std::min(done, n);
        if (result == TCommResult::DeviceGone) {
            FBytesWritten += done;
            CloseGone();
            return static_cast<int32_t>(done);
        }
        FWriteFailed = result == TCommResult::Failed;
    }
    UpdateModemStatus();
    FBytesWritten += done;
    return static_cast<int32_t>(done);
}

void TCommObject::CloseGone()
{
    // Not Close: its purge would drop what came before the device went. The
    // driver hands that over as it closes, whatever noticed the end first (a
    // playback's write, a status query, a read).
    FLeftOver.Clear();
    if (!FActive) return;
    FDriver->CloseGone(FHandle, FLeftOver);
    FActive = false;
}

int32_t TCommObject::ReadLeftOver(void* buffer, int32_t count, std::vector<TCommArrival>& arrivals)
{
    arrivals.clear();
    if (count <= 0) return 0;
    const size_t n = FLeftOver.Take(static_cast<uint8_t*>(buffer), static_cast<size_t>(count), &arrivals);
    FBytesRead += static_cast<uint32_t>(n);
    return static_cast<int32_t>(n);
}

bool TCommObject::PurgeOutput()
{
    // FActive is not checked, because Open purges before setting it.
    return FDriver->Purge(FHandle, purgeTxAbort | purgeTxClear);
}

bool TCommObject::PurgeInput()
{
    return FDriver->Purge(FHandle, purgeRxAbort | purgeRxClear);
}

void TCommObject::UpdateModemStatus()
{
    uint32_t status = 0;
    if (FDriver->GetModemStatus(FHandle, status)) FModemStatus = status;
}

bool TCommObject::IsOpen() const
{
    return FActive;
}

intptr_t TCommObject::ReceiveWaitable() const
{
    return FActive ? FDriver->ReceiveWaitable(FHandle) : -1;
}

TCommTiming TCommObject::ArrivalTiming() const
{
    return FActive ? FDriver->ArrivalTiming() : TCommTiming();
}

std::string TCommObject::DevicePath() const
{
    return FDevicePath.empty() ? CommResolveDevice(FParams.PortNbr) : FDevicePath;
}

uint32_t TCommObject::TakeInputLosses()
{
    // Returns the count and resets it in one step, so each loss is handed out once.
    return std::exchange(FInputLosses, 0);
}

uint32_t TCommObject::TakeBreaks()
{
    return std::exchange(FBreaks, 0);
}
