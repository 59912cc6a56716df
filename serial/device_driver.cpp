#include "serial/DeviceDriver.h"

#include "serial/NetDevice.h"
#include "serial/NetDriver.h"

namespace {

// Every call goes to the driver the latest Open chose; before any Open each
// fails as a call with a handle that is not open does.
class TDeviceCommDriver final : public TCommDriver {
public:
    TCommHandle Open(const std::string& name) override
    {
        const int32_t port = CommPortNumber(name);
        const bool net = port > 0 && IsNetDevice(CommResolveDevice(port));
        if (!FDriver || net != FNet) {
            FDriver = net ? NewNetCommDriver() : NewPlatformCommDriver();
            FNet = net;
        }
        return FDriver->Open(name);
    }
    bool SetupQueues(TCommHandle handle, uint32_t inQueue, uint32_t outQueue) override
    {
        return FDriver && FDriver->SetupQueues(handle, inQueue, outQueue);
    }
    bool GetState(TCommHandle handle, TDCB& dcb) override { return FDriver && FDriver->GetState(handle, dcb); }
    bool SetState(TCommHandle handle, const TDCB& dcb) override { return FDriver && FDriver->SetState(handle, dcb); }
    bool Purge(TCommHandle handle, uint32_t flags) override { return FDriver && FDriver->Purge(handle, flags); }
    TCommResult ClearError(TCommHandle handle, uint32_t& errors, TComStat& stat) override
    {
        if (FDriver) return FDriver->ClearError(handle, errors, stat);
        errors = 0;
        stat = TComStat{};
        return TCommResult::Failed;
    }
    TCommResult Read(TCommHandle handle, void* buffer, uint32_t count, uint32_t& done) override
    {
        done = 0;
        return FDriver ? FDriver->Read(handle, buffer, count, done) : TCommResult::Failed;
    }
    TCommResult ReadTimed(TCommHandle handle, void* buffer, uint32_t count, uint32_t& done,
                          std::vector<TCommArrival>& arrivals) override
    {
        done = 0;
        arrivals.clear();
        return FDriver ? FDriver->ReadTimed(handle, buffer, count, done, arrivals) : TCommResult::Failed;
    }
    TCommResult Write(TCommHandle handle, const void* buffer, uint32_t count, uint32_t& done) override
    {
        done = 0;
        return FDriver ? FDriver->Write(handle, buffer, count, done) : TCommResult::Failed;
    }
    TCommResult WriteQueued(TCommHandle handle, const void* buffer, uint32_t count, uint32_t& done) override
    {
        done = 0;
        return FDriver ? FDriver->WriteQueued(handle, buffer, count, done) : TCommResult::Failed;
    }
    bool GetModemStatus(TCommHandle handle, uint32_t& status) override
    {
        return FDriver && FDriver->GetModemStatus(handle, status);
    }
    void Close(TCommHandle handle) override
    {
        if (FDriver) FDriver->Close(handle);
    }
    void CloseGone(TCommHandle handle, TInputQueue& left) override
    {
        left.Clear();
        if (FDriver) FDriver->CloseGone(handle, left);
    }
    TCommFailureInfo LastFailure() const override { return FDriver ? FDriver->LastFailure() : TCommFailureInfo{}; }
    TCommTiming ArrivalTiming() const override { return FDriver ? FDriver->ArrivalTiming() : TCommTiming(); }
    intptr_t ReceiveWaitable(TCommHandle handle) override { return FDriver ? FDriver->ReceiveWaitable(handle) : -1; }

private:
    std::unique_ptr<TCommDriver> FDriver;
    bool FNet = false;
};

}  // namespace

std::unique_ptr<TCommDriver> NewDeviceCommDriver()
{
    return std::make_unique<TDeviceCommDriver>();
}
