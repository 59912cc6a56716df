#pragma once
// The receive side a driver with a reader thread of its own shares (the
// POSIX driver, the network driver): the thread, the input queue and its
// limit, each chunk's arrival time, and whether the device went.
//
// The program's thread takes from the queue (Take), looks at it (Look),
// empties it (Clear). The reader thread fills it under Mutex(), which the
// driver also uses for whatever else it shares with its reader.
//
// The end of a device that went away is one call, StopAndTakeAll: the reader
// is stopped and has ended before the queue is handed over, so every byte
// it committed goes with it, whatever the reader was doing when the device
// went. Nothing else can drop what the reader committed but Clear (a purge)
// and Stop (a close).

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "serial/InputQueue.h"
#include "serial/ReceiveSignal.h"

class TReceiveQueue {
public:
    TReceiveQueue() = default;
    ~TReceiveQueue() { Stop(); }
    TReceiveQueue(const TReceiveQueue&) = delete;
    TReceiveQueue& operator=(const TReceiveQueue&) = delete;

    // Guards the queue and the reader's state; the driver may guard its own
    // shared state with it too. Every call below that says "under the lock"
    // expects it held.
    std::mutex& Mutex() { return FMutex; }

    // --- The program's thread (each takes the lock itself) ---

    // Starts `reader` on a thread of its own, with the queue empty and the
    // device there. `wakeToStop` must make the reader return soon from
    // whatever it waits on for its device (a pipe it polls, the socket's
    // Wake). A reader that waits for room on its device's wait rather than
    // in WaitForRoom is woken with `wakeForRoom` once a Take or a Clear has
    // made room. Nothing happens when a reader runs.
    void Start(std::function<void()> reader, std::function<void()> wakeToStop, std::function<void()> wakeForRoom = {});
    bool Running() const { return FThread.joinable(); }

    // Raised while bytes are queued or the device went, lowered once the
    // queue is empty (see serial/ReceiveSignal.h): what the driver gives as
    // its receive waitable. Lasts as long as the queue, over closes.
    intptr_t Waitable() const { return FSignal.Handle(); }

    // The limit as InputQueueLimit gives it; also how many arrival marks the
    // queue keeps (one for each 16 bytes of the limit).
    void SetLimit(uint32_t asked, uint32_t bitRate, uint32_t bitsPerChar);

    struct TLook {
        size_t Queued = 0;
        size_t Limit = 0;
        bool Gone = false;
    };
    TLook Look();

    // At most `count` bytes from the head (see TInputQueue::Take); `gone`
    // says whether the reader saw the device go.
    size_t Take(uint8_t* out, size_t count, std::vector<TCommArrival>* arrivals, bool& gone);

    // Drops what is queued (a purge); the reader goes on. `underLock`, when
    // given, runs first under the same lock (the device's own flush, so that
    // no byte from before the purge is queued after it).
    void Clear(const std::function<void()>& underLock = {});

    // Stops the reader and waits for it to end, then hands over everything
    // it committed, with its arrival times; the queue is empty after. For a
    // device that went: call it before anything else of the close.
    TInputQueue StopAndTakeAll();

    // Stops the reader and drops what is queued (a close).
    void Stop();

    // --- The reader thread, under the lock ---

    bool StopAsked() const { return FStop; }
    // Bytes that still fit under the limit.
    size_t Room() const { return FLimit - std::min(FQueue.Size(), FLimit); }
    size_t Queued() const { return FQueue.Size(); }
    size_t Limit() const { return FLimit; }
    // Room at the tail and its commit (TInputQueue::Space, Commit).
    uint8_t* Space(size_t most, size_t& room) { return FQueue.Space(most, room); }
    void Commit(size_t count, int64_t arrivalNs)
    {
        FQueue.Commit(count, arrivalNs);
        if (count > 0) FSignal.Raise();
    }
    // Copies `size` bytes in as one chunk.
    void Append(const uint8_t* bytes, size_t size, int64_t arrivalNs);
    // The device has gone: nothing more will come.
    void MarkGone()
    {
        FGone = true;
        FSignal.Raise();
    }
    bool Gone() const { return FGone; }
    // The reader found the queue full and waits for its wake to read again.
    void SetHeld(bool held) { FHeld = held; }
    // Waits until the queue has room or the reader is to stop; true when it
    // is to stop. Returns the longest the wait took in `waitedNs`.
    bool WaitForRoom(std::unique_lock<std::mutex>& lock, int64_t& waitedNs);

private:
    void Join();

    std::mutex FMutex;
    std::condition_variable FRoom;  // room was made, or the reader is to stop
    std::thread FThread;
    std::function<void()> FWakeToStop;
    std::function<void()> FWakeForRoom;
    TInputQueue FQueue;  // received, not yet read
    size_t FLimit = kInputQueueFloor;
    bool FGone = false;
    bool FStop = false;
    bool FHeld = false;
    TReceiveSignal FSignal;
};
