#pragma once
// A driver that passes every call on to another: a test overrides only the
// calls it changes.

#include "serial/CommDriver.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

class TForwardingDriver : public TCommDriver {
public:
    explicit TForwardingDriver(std::unique_ptr<TCommDriver> inner)
        : FInner(std::move(inner))
    {}

    TCommHandle Open(const std::string& name) override { return FInner->Open(name); }
    bool SetupQueues(TCommHandle h, uint32_t in, uint32_t out) override { return FInner->SetupQueues(h, in, out); }
    bool GetState(TCommHandle h, TDCB& dcb) override { return FInner->GetState(h, dcb); }
    bool SetState(TCommHandle h, const TDCB& dcb) override { return FInner->SetState(h, dcb); }
    bool Purge(TCommHandle h, uint32_t flags) override { return FInner->Purge(h, flags); }
    TCommResult ClearError(TCommHandle h, uint32_t& errors, TComStat& stat) override
    {
        return FInner->ClearError(h, errors, stat);
    }
    TCommResult Read(TCommHandle h, void* buffer, uint32_t count, uint32_t& done) override
    {
        return FInner->Read(h, buffer, count, done);
    }
    TCommResult ReadTimed(TCommHandle h, void* buffer, uint32_t count, uint32_t& done,
                          std::vector<TCommArrival>& arrivals) override
    {
        return FInner->ReadTimed(h, buffer, count, done, arrivals);
    }
    TCommResult Write(TCommHandle h, const void* buffer, uint32_t count, uint32_t& done) override
    {
        return FInner->Write(h, buffer, count, done);
    }
    TCommResult WriteQueued(TCommHandle h, const void* buffer, uint32_t count, uint32_t& done) override
    {
        return FInner->WriteQueued(h, buffer, count, done);
    }
    bool GetModemStatus(TCommHandle h, uint32_t& status) override { return FInner->GetModemStatus(h, status); }
    void Close(TCommHandle h) override { FInner->Close(h); }
    void CloseGone(TCommHandle h, TInputQueue& left) override { FInner->CloseGone(h, left); }
    TCommFailureInfo LastFailure() const override { return FInner->LastFailure(); }
    TCommTiming ArrivalTiming() const override { return FInner->ArrivalTiming(); }
    intptr_t ReceiveWaitable(TCommHandle h) override { return FInner->ReceiveWaitable(h); }

protected:
    TCommDriver& Inner() { return *FInner; }

private:
    std::unique_ptr<TCommDriver> FInner;
};
