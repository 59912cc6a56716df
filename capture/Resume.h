#pragma once
// Resuming a recording when its device vanishes and comes back, as a small
// state machine of its own:
//
//   Present --port gone--> Waiting           "Device gone - waiting ..."
//   Present --port gone--> (halted)          no Resume, a network port
//   Waiting --found, open--> Present         "Device back after N s ..."
//   Waiting --timeout / Resume off--> (halted)
//
// Halting logs "Recording halted - comm port not open!" and leaves the
// machine Present; the recorder's caller ends the recording.

#include "capture/PassResult.h"
#include "devices/DeviceIdentity.h"
#include "devices/DeviceWatch.h"
#include "reporting/EngineSink.h"
#include "rtl/Clock.h"
#include "serial/Comm32Pas.h"
#include "settings/LoggerTypes.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class TResume {
public:
    enum class TState { Present, Waiting };

    explicit TResume(TEngineSink& sink);

    // A new recording: nothing known of its device yet.
    void Reset();
    // The device's identity, while the port is open: taken once.
    void Identify(const TCommObject& comm);
    // The port is gone and nothing is left to save from it: Waiting (with
    // Resume, on a local device) or Halted.
    TPassResult Gone(TCommObject* comm, const TRecordOptions& options);
    // While Waiting: one look for the device; Going once the port is open
    // on it again, Waiting while not, Halted once the wait ran out.
    TPassResult Look(TCommObject* comm, const TRecordOptions& options);
    TPassResult Halt();
    // Ends a wait without a word (the recording stopped).
    void Stop();

    TState State() const { return FState; }
    bool Waiting() const { return FState == TState::Waiting; }
    // How long the wait has lasted (0 or more).
    int64_t WaitedNs() const;
    intptr_t WatchHandle() const { return FWatch ? FWatch->Handle() : -1; }
    bool WaitForDevice(int64_t ns) { return FWatch ? FWatch->Wait(ns) : false; }

    void SetPortSources(const TPortSources& sources) { FSources = sources; }
    const TPortSources& PortSources() const { return FSources; }
    void SetClock(std::function<int64_t()> clock) { FClock = std::move(clock); }

private:
    // The device path the port opens (its own number's, or one it was told).
    std::string PortPathOf(const TCommObject& comm) const;

    TEngineSink& FSink;
    TState FState = TState::Present;
    TPortSources FSources;
    std::function<int64_t()> FClock = MonotonicNs;
    // What recognises the device, taken while the port is open, and the path
    // the port's own number names (opened again when the device returns there).
    std::optional<TDeviceIdentity> FIdentity;
    std::string FPortPath;
    int64_t FGoneNs = 0;  // when the wait began
    std::unique_ptr<TDeviceWatch> FWatch;
};
