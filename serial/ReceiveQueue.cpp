#include "serial/ReceiveQueue.h"

#include "serial/CommDriver.h"

#include <algorithm>
#include <cstring>
#include <utility>

void TReceiveQueue::Start(std::function<void()> reader, std::function<void()> wakeToStop,
                          std::function<void()> wakeForRoom)
{
    if (FThread.joinable()) return;
    {
        std::lock_guard<std::mutex> lock(FMutex);
        FQueue.Clear();
        FGone = false;
        FStop = false;
        FHeld = false;
        FSignal.Lower();
        FWakeToStop = std::move(wakeToStop);
        FWakeForRoom = std::move(wakeForRoom);
    }
    FThread = std::thread(std::move(reader));
}

void TReceiveQueue::SetLimit(uint32_t asked, uint32_t bitRate, uint32_t bitsPerChar)
{
    bool wake = false;
    {
        std::lock_guard<std::mutex> lock(FMutex);
        FLimit = InputQueueLimit(asked, bitRate, bitsPerChar);
        FQueue.SetMarkLimit(FLimit / 16);
        wake = FHeld && FQueue.Size() < FLimit;
    }
    // A reader held by the old limit reads on.
    FRoom.notify_all();
    if (wake && FWakeForRoom) FWakeForRoom();
}

TReceiveQueue::TLook TReceiveQueue::Look()
{
    std::lock_guard<std::mutex> lock(FMutex);
    return TLook{FQueue.Size(), FLimit, FGone};
}

size_t TReceiveQueue::Take(uint8_t* out, size_t count, std::vector<TCommArrival>* arrivals, bool& gone)
{
    size_t done = 0;
    bool wake = false;
    {
        std::lock_guard<std::mutex> lock(FMutex);
        done = FQueue.Take(out, count, arrivals);
        gone = FGone;
        wake = FHeld && done > 0;
        if (FQueue.Size() == 0 && !FGone) FSignal.Lower();
    }
    if (done > 0) FRoom.notify_all();
    if (wake && FWakeForRoom) FWakeForRoom();
    return done;
}

void TReceiveQueue::Clear(const std::function<void()>& underLock)
{
    bool wake = false;
    {
        std::lock_guard<std::mutex> lock(FMutex);
        if (underLock) underLock();
        wake = FHeld && FQueue.Size() > 0;
        FQueue.Clear();
        if (!FGone) FSignal.Lower();
    }
    FRoom.notify_all();
    if (wake && FWakeForRoom) FWakeForRoom();
}

void TReceiveQueue::Join()
{
    if (!FThread.joinable()) return;
    {
        std::lock_guard<std::mutex> lock(FMutex);
        FStop = true;
    }
    FRoom.notify_all();
    if (FWakeToStop) FWakeToStop();
    FThread.join();
}

TInputQueue TReceiveQueue::StopAndTakeAll()
{
    // The reader has ended before the queue changes hands: nothing it read
    // can come in after.
    Join();
    std::lock_guard<std::mutex> lock(FMutex);
    TInputQueue all = std::move(FQueue);
    FQueue = TInputQueue();
    FQueue.SetMarkLimit(FLimit / 16);
    FGone = false;
    FHeld = false;
    FSignal.Lower();
    return all;
}

void TReceiveQueue::Stop()
{
    Join();
    // Closing gives the queue's memory back.
    std::lock_guard<std::mutex> lock(FMutex);
    FQueue.Clear();
    FGone = false;
    FHeld = false;
    FSignal.Lower();
}

void TReceiveQueue::Append(const uint8_t* bytes, size_t size, int64_t arrivalNs)
{
    for (size_t done = 0; done < size;) {
        size_t room = 0;
        uint8_t* space = FQueue.Space(size - done, room);
        std::memcpy(space, bytes + done, room);
        FQueue.Commit(room, arrivalNs);
        done += room;
    }
    if (size > 0) FSignal.Raise();
}

bool TReceiveQueue::WaitForRoom(std::unique_lock<std::mutex>& lock, int64_t& waitedNs)
{
    waitedNs = 0;
    if (FQueue.Size() >= FLimit && !FStop) {
        const int64_t fullNs = CommClockNs();
        FHeld = true;
        FRoom.wait(lock, [this] { return FStop || FQueue.Size() < FLimit; });
        FHeld = false;
        waitedNs = CommClockNs() - fullNs;
    }
    return FStop;
}
