#include "serial/FakeCommDriver.h"

#include <algorithm>
#include <utility>

void TFakeComm::QueueInput(const std::string& bytes)
{
    QueueInputAt(bytes, CommClockNs());
}

void TFakeComm::QueueInput(const void* data, size_t size)
{
    QueueInputAt(std::string(static_cast<const char*>(data), size), CommClockNs());
}

void TFakeComm::QueueInputAt(const std::string& bytes, int64_t arrivalNs)
{
    Input.insert(Input.end(), bytes.begin(), bytes.end());
    if (!bytes.empty()) InputChunks.push_back({bytes.size(), arrivalNs});
}

int TFakeComm::CountCalls(const std::string& prefix) const
{
    return static_cast<int>(std::count_if(Calls.begin(), Calls.end(), [&](const std::string& call) {
        return call.compare(0, prefix.size(), prefix) == 0;
    }));
}

TDCB TFakeComm::DefaultDcb()
{
    TDCB dcb;
    dcb.DCBlength = sizeof(TDCB);
    dcb.BaudRate = 9600;
    dcb.ByteSize = 8;
    dcb.Flags = dcbBinary | dcbDtrControlEnable | dcbRtsControlEnable;
    dcb.XonChar = 0x11;
    dcb.XoffChar = 0x13;
    dcb.EofChar = 0x1A;
    return dcb;
}

namespace {

class TFakeCommDriver final : public TCommDriver {
public:
    explicit TFakeCommDriver(std::shared_ptr<TFakeComm> fake)
        : F(std::move(fake))
    {}

    TCommHandle Open(const std::string& name) override
    {
        // Logged before the refusal check, so refused attempts count as well.
        F->Calls.push_back("Open " + name);
        F->LastOpenName = name;
        FFailure = TCommFailureInfo{};
        if (F->RefuseOpen) {
            Refused(TCommFailure::NotFound);
            return CommInvalidHandle;
        }
        // The number moves on with each successful Open, so a handle kept from before a Close is
        // not mistaken for the new one.
        const TCommHandle handle = F->NextHandle++;
        F->OpenHandles.insert(handle);
        return handle;
    }

    bool SetupQueues(TCommHandle handle, uint32_t inQueue, uint32_t outQueue) override
    {
        if (!Call(handle, "SetupQueues " + std::to_string(inQueue) + " " + std::to_string(outQueue))) return false;
        if (F->RefuseQueues) return Refused(TCommFailure::Other);
        return true;
    }

    bool GetState(TCommHandle handle, TDCB& dcb) override
    {
        if (!Call(handle, "GetState")) return false;
        if (F->RefuseGetState) return Refused(TCommFailure::Other);
        dcb = F->DeviceDcb;
        return true;
    }

    bool SetState(TCommHandle handle, const TDCB& dcb) override
    {
        if (!Call(handle, "SetState")) return false;
        if (F->RefuseSetState) return Refused(TCommFailure::SettingRefused);
        F->LastSetDcb = dcb;
        F->DeviceDcb = dcb;
        return true;
    }

    bool Purge(TCommHandle handle, uint32_t flags) override
    {
        if (!Call(handle, "Purge " + std::to_string(flags)) || F->RefusePurge) return false;
        if (flags & purgeRxClear) {
            F->Input.clear();
            F->InputChunks.clear();
        }
        return true;
    }

    TCommResult ClearError(TCommHandle handle, uint32_t& errors, TComStat& stat) override
    {
        if (!Call(handle, "ClearError") || F->FailStatus) return TCommResult::Failed;
        if (F->Gone) return TCommResult::DeviceGone;
        errors = std::exchange(F->PendingErrors, 0);
        if (!F->ErrorScript.empty()) {
            errors |= F->ErrorScript.front();
            F->ErrorScript.pop_front();
        }
        stat.Flags = F->StatFlags;
        stat.cbInQue = static_cast<uint32_t>(std::min<size_t>(F->Input.size(), UINT32_MAX));
        stat.cbOutQue = F->OutQueue;
        return TCommResult::Ok;
    }

    TCommResult Read(TCommHandle handle, void* buffer, uint32_t count, uint32_t& done) override
    {
        // The times are dropped, but Take still uses up the chunks, so a later ReadTimed stays in
        // step.
        std::vector<TCommArrival> arrivals;
        return Take(handle, buffer, count, done, arrivals);
    }

    TCommResult ReadTimed(TCommHandle handle, void* buffer, uint32_t count, uint32_t& done,
                          std::vector<TCommArrival>& arrivals) override
    {
        return Take(handle, buffer, count, done, arrivals);
    }

    TCommResult Write(TCommHandle handle, const void* buffer, uint32_t count, uint32_t& done) override
    {
        return Offer(handle, buffer, count, done, "Write " + std::to_string(count));
    }

    TCommResult WriteQueued(TCommHandle handle, const void* buffer, uint32_t count, uint32_t& done) override
    {
        return Offer(handle, buffer, count, done, "Write " + std::to_string(count) + " queued");
    }

    bool GetModemStatus(TCommHandle handle, uint32_t& status) override
    {
        if (!Call(handle, "GetModemStatus") || F->FailModemStatus) return false;
        status = F->Modem;
        return true;
    }

    void Close(TCommHandle handle) override
    {
        if (Call(handle, "Close")) F->OpenHandles.erase(handle);
    }

    void CloseGone(TCommHandle handle, TInputQueue& left) override
    {
        left.Clear();
        if (!Call(handle, "CloseGone")) return;
        // Everything received, the late bytes included, in order.
        F->Input.insert(F->Input.end(), F->LateInput.begin(), F->LateInput.end());
        if (!F->LateInput.empty()) F->InputChunks.push_back({F->LateInput.size(), CommClockNs()});
        F->LateInput.clear();
        while (!F->InputChunks.empty()) {
            const TFakeComm::TChunk chunk = F->InputChunks.front();
            F->InputChunks.pop_front();
            for (size_t done = 0; done < chunk.Size;) {
                size_t room = 0;
                uint8_t* space = left.Space(chunk.Size - done, room);
                std::copy_n(F->Input.begin(), room, space);
                F->Input.erase(F->Input.begin(), F->Input.begin() + static_cast<std::ptrdiff_t>(room));
                left.Commit(room, chunk.ArrivalNs);
                done += room;
            }
        }
        F->Input.clear();
        F->OpenHandles.erase(handle);
    }

    TCommFailureInfo LastFailure() const override { return FFailure; }

    TCommTiming ArrivalTiming() const override { return F->Timing; }
    // The scripted device is looked at by the clock.
    intptr_t ReceiveWaitable(TCommHandle) override { return -1; }

private:
    // Notes the scripted reason for a refused step; false.
    bool Refused(TCommFailure kind)
    {
        // A scripted failure is passed on whole; only when its kind is None do the caller's kind
        // and the last opened name fill in.
        FFailure = F->Failure;
        if (FFailure.Kind == TCommFailure::None) {
            FFailure.Kind = kind;
            FFailure.Path = F->LastOpenName;
        }
        return false;
    }

    TCommResult Take(TCommHandle handle, void* buffer, uint32_t count, uint32_t& done,
                     std::vector<TCommArrival>& arrivals)
    {
        done = 0;
        arrivals.clear();
        if (!Call(handle, "Read " + std::to_string(count))) return TCommResult::Failed;
        if (F->Input.empty() && !F->LateInput.empty()) {
            // A reader committing just after this read looked.
            const std::string late = std::move(F->LateInput);
            F->LateInput.clear();
            F->QueueInput(late);
            return F->GoneOnRead ? TCommResult::DeviceGone : TCommResult::Ok;
        }
        done = static_cast<uint32_t>(std::min<size_t>(count, F->Input.size()));
        std::copy_n(F->Input.begin(), done, static_cast<uint8_t*>(buffer));
        F->Input.erase(F->Input.begin(), F->Input.begin() + done);
        // The chunks the copy touched; a chunk split keeps its time.
        for (uint32_t offset = 0; offset < done && !F->InputChunks.empty();) {
            TFakeComm::TChunk& chunk = F->InputChunks.front();
            arrivals.push_back({offset, chunk.ArrivalNs});
            const size_t taken = std::min<size_t>(chunk.Size, done - offset);
            offset += static_cast<uint32_t>(taken);
            chunk.Size -= taken;
            if (chunk.Size == 0) F->InputChunks.pop_front();
        }
        return F->GoneOnRead ? TCommResult::DeviceGone : TCommResult::Ok;
    }

    // A write of either kind, recorded as `call`.
    TCommResult Offer(TCommHandle handle, const void* buffer, uint32_t count, uint32_t& done, std::string call)
    {
        done = 0;
        if (!Call(handle, std::move(call))) return TCommResult::Failed;
        done = F->WriteLimit < 0 ? count : static_cast<uint32_t>(std::min<int64_t>(count, F->WriteLimit));
        const auto* p = static_cast<const uint8_t*>(buffer);
        F->Output.insert(F->Output.end(), p, p + done);
        if (F->GoneOnWrite) return TCommResult::DeviceGone;
        return F->FailWrite ? TCommResult::Failed : TCommResult::Ok;
    }

    // Records the call; false when `handle` is not open.
    bool Call(TCommHandle handle, std::string call)
    {
        const bool open = F->OpenHandles.count(handle) != 0;
        if (!open) call += " (closed handle)";
        F->Calls.push_back(std::move(call));
        return open;
    }

    std::shared_ptr<TFakeComm> F;
    TCommFailureInfo FFailure;  // of the latest Open
};

}  // namespace

std::unique_ptr<TCommDriver> NewFakeCommDriver(std::shared_ptr<TFakeComm> fake)
{
    return std::make_unique<TFakeCommDriver>(std::move(fake));
}

TFakeCommScope::TFakeCommScope(std::shared_ptr<TFakeComm> fake)
{
    // The factory holds its own reference, and each driver it makes shares this one fake, so calls
    // and output add up across drivers.
    SetCommDriverFactory([fake] { return NewFakeCommDriver(fake); });
}

TFakeCommScope::~TFakeCommScope()
{
    SetCommDriverFactory({});
}
