#pragma once
// A scripted stand-in for a serial device, for tests (library serial_fake).
//
// A TFakeComm holds what the device answers and records what was asked of
// it. It is shared: the drivers made from it work on it, and it outlives
// them, so a test can look at it after the TCommObject is gone.
//
//   auto fake = std::make_shared<TFakeComm>();
//   fake->QueueInput("hello");
//   TCommObject comm(params, NewFakeCommDriver(fake));
//
// Code that builds its own TCommObject (the main window) is reached with a
// TFakeCommScope, which makes every TCommObject built without an explicit
// driver use `fake` while the scope lives.

#include <cstdint>
#include <deque>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "serial/CommDriver.h"

struct TFakeComm {
    // --- What the device answers (by default everything succeeds) ---
    bool RefuseOpen = false;  // Open -> code 3
    bool RefuseQueues = false;  // Open -> code 2
    bool RefuseGetState = false;  // Open -> code 4
    bool RefuseSetState = false;  // Open -> code 1
    bool RefusePurge = false;
    bool FailStatus = false;  // status query fails: transfers return 0
    bool FailModemStatus = false;  // modem status cannot be read
    // The device has vanished: the status query reports it gone.
    bool Gone = false;
    // A read (write) takes its bytes and then reports the device gone.
    bool GoneOnRead = false;
    bool GoneOnWrite = false;
    // A write fails with an error that is not the device going away (an I/O
    // error of a device that is still there): it takes what WriteLimit
    // allows and then reports the failure.
    bool FailWrite = false;

    // Why a refused Open failed, as LastFailure reports it. When its Kind
    // is None, a refusal gives NotFound (open), SettingRefused (SetState)
    // or Other, with the device name as Path.
    TCommFailureInfo Failure;

    TDCB DeviceDcb = DefaultDcb();  // what GetState reports
    std::deque<uint8_t> Input;  // received bytes; cbInQue is their number
    // When the bytes of Input arrived: one entry per QueueInput call, its
    // size and time (steady clock, ns), oldest first.
    struct TChunk {
        size_t Size;
        int64_t ArrivalNs;
    };
    std::deque<TChunk> InputChunks;
    // Bytes the device's reader commits just after a read found the queue
    // empty: the first such read returns none and queues them (a reader
    // racing the program's last look).
    std::string LateInput;
    uint32_t OutQueue = 0;  // cbOutQue reported
    uint8_t StatFlags = 0;  // TComStat::Flags reported
    uint32_t PendingErrors = 0;  // ce* bits reported by the next status query only
        // (ceOverrun or ceRxOver: input was lost)
    std::deque<uint32_t> ErrorScript;  // ce* bits for the status queries after that, one each
    uint32_t Modem = msCtsOn | msDsrOn;  // modem status reported
    int64_t WriteLimit = -1;  // most bytes a write takes; -1 takes all
    TCommTiming Timing;  // what ArrivalTiming reports while open

    // --- What was asked ---
    // One line per driver call, in order: "Open COM3", "SetupQueues 23040 2048",
    // "Purge 5", "Purge 10", "GetState", "SetState", "ClearError", "Read 1028",
    // "Write 10" (a write that waits for its bytes to leave), "Write 10 queued"
    // (one that does not), "GetModemStatus", "Close", "CloseGone" (closing a device that went). A call with a handle that is not
    // open gets " (closed handle)" appended and fails.
    std::vector<std::string> Calls;
    std::string LastOpenName;
    TDCB LastSetDcb;  // the block of the latest accepted SetState
    std::vector<uint8_t> Output;  // every byte written, in order
    std::set<TCommHandle> OpenHandles;

    // Bytes received now, one chunk.
    void QueueInput(const std::string& bytes);
    void QueueInput(const void* data, size_t size);
    // Bytes received at `arrivalNs` (steady clock, ns), one chunk.
    void QueueInputAt(const std::string& bytes, int64_t arrivalNs);
    // How many recorded calls start with `prefix`.
    int CountCalls(const std::string& prefix) const;

    static TDCB DefaultDcb();

    TCommHandle NextHandle = 100;
};

// A driver working on `fake`.
std::unique_ptr<TCommDriver> NewFakeCommDriver(std::shared_ptr<TFakeComm> fake);

// While it lives, every TCommObject built without an explicit driver uses a
// driver working on `fake`; the platform driver comes back when it ends.
class TFakeCommScope {
public:
    explicit TFakeCommScope(std::shared_ptr<TFakeComm> fake);
    ~TFakeCommScope();
    TFakeCommScope(const TFakeCommScope&) = delete;
    TFakeCommScope& operator=(const TFakeCommScope&) = delete;
};
