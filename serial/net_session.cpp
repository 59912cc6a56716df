// The network driver's connection (serial/net_driver.h): the telnet
// session, the reader thread that reads the socket and sends what waits,
// and the writes, paced to the line.
#include "serial/net_driver.h"

#include <algorithm>
#include <mutex>
#include <vector>

namespace {

using std::chrono::milliseconds;

// A write offers what the line carries in this time and returns within it,
// as a local port's does.
constexpr milliseconds kWriteWindow{100};

}  // namespace

// Offers what the line carries in the write window. Taken is what the
// socket took within the window: what is still here when the window
// ends (a server not reading) or the connection ends is removed again,
// and not counted as sent.
TCommResult TNetCommDriver::Offer(TCommHandle handle, const void* buffer, uint32_t count, uint32_t& done)
{
    done = 0;
    if (!Holds(handle)) return TCommResult::Failed;
    if (count == 0) return TCommResult::Ok;
    const Clock::time_point deadline = Clock::now() + kWriteWindow;
    std::unique_lock<std::mutex> lock(FReceive.Mutex());
    // Telnet commands waiting go first; while the server holds us
    // (FLOWCONTROL-SUSPEND) nothing new is taken.
    FChanged.wait_until(lock, deadline, [this] { return FReceive.Gone() || (FOut.empty() && !FSession.Suspended()); });
    if (FReceive.Gone()) return TCommResult::DeviceGone;
    if (!FOut.empty() || FSession.Suspended()) return TCommResult::Ok;

    const auto* bytes = static_cast<const uint8_t*>(buffer);
    const uint32_t offered = std::min(
        count, CommBytesPerWindow(FKept.BaudRate, CommBitsPerChar(FKept), static_cast<uint32_t>(kWriteWindow.count())));
    // The block's place in the stream of bytes given to the socket.
    const uint64_t start = FOutSent + FOut.size();
    if (Telnet())
        TelnetEscape(bytes, offered, FOut);
    else
        FOut.insert(FOut.end(), bytes, bytes + offered);
    const uint64_t end = FOutSent + FOut.size();
    SendLocked();
    if (FOutSent < end) FSocket->Wake();
    // The caller may pause after this block: let it leave for the server
    // first, so that the pause starts when the server has it.
    FChanged.wait_until(lock, deadline, [this, end] { return FReceive.Gone() || FOutSent >= end; });

    // The bytes whose wire form the socket has begun to take (an escaped
    // 0xFF goes whole); the rest of the block is removed.
    const uint64_t sent = FOutSent > start ? std::min(FOutSent, end) - start : 0;
    uint64_t wire = 0;
    while (done < offered && wire < sent) {
        wire += Telnet() && bytes[done] == 0xFF ? 2 : 1;
        ++done;
    }
    if (start + wire < end) {
        const auto from = FOut.begin() + static_cast<std::ptrdiff_t>(start + wire - FOutSent);
        FOut.erase(from, from + static_cast<std::ptrdiff_t>(end - (start + wire)));
    }
    if (done > 0) {
        // When the server's line will have sent them, at its rate.
        const Clock::time_point now = Clock::now();
        FLineFreeAt = std::max(FLineFreeAt, now)
                      + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(
                          static_cast<double>(done) * CommBitsPerChar(FKept) / std::max<uint32_t>(FKept.BaudRate, 1)));
    }
    return FReceive.Gone() && done < offered ? TCommResult::DeviceGone : TCommResult::Ok;
}

// A connected socket: a fresh telnet session, nothing queued, the reader
// started.
void TNetCommDriver::StartSession()
{
    {
        std::lock_guard<std::mutex> lock(FReceive.Mutex());
        FSession = TRfc2217Session();
        FOut.clear();
        FOutSent = 0;
        if (Telnet()) FSession.Start(FOut);
    }
    const auto wake = [this] { FSocket->Wake(); };
    FReceive.Start([this] { ReadInput(); }, wake, wake);
    NoteNetDeviceState(FDevice, TNetState::Connected);
    FSocket->Wake();  // the reader sends the telnet requests
}

// Ends the reader, then the connection.
void TNetCommDriver::StopSession()
{
    FChanged.notify_all();
    FReceive.Stop();
    FSocket.reset();
}

bool TNetCommDriver::ServerClosed()
{
    Refuse(TCommFailure::Gone, 0, "the server closed the connection while the line was being set up");
    return false;
}

// Gives the socket what it takes of FOut now, without waiting; a broken
// connection ends the device. Under the queue's lock.
void TNetCommDriver::SendLocked()
{
    if (FReceive.Gone() || FOut.empty()) return;
    TNetFailure failure;
    const size_t n = FSocket->Send(FOut.data(), FOut.size(), failure);
    FOut.erase(FOut.begin(), FOut.begin() + static_cast<std::ptrdiff_t>(n));
    FOutSent += n;
    if (n == 0 && failure.Kind != TNetError::WouldBlock) Lost();
}

// The connection has ended. Under the queue's lock.
void TNetCommDriver::Lost()
{
    if (FReceive.Gone()) return;
    FReceive.MarkGone();
    NoteNetDeviceState(FDevice, TNetState::Lost);
}

TCommResult TNetCommDriver::Take(TCommHandle handle, void* buffer, uint32_t count, uint32_t& done,
                                 std::vector<TCommArrival>* arrivals)
{
    done = 0;
    if (arrivals) arrivals->clear();
    if (!Holds(handle)) return TCommResult::Failed;
    bool gone = false;
    done = static_cast<uint32_t>(FReceive.Take(static_cast<uint8_t*>(buffer), count, arrivals, gone));
    return done == 0 && gone ? TCommResult::DeviceGone : TCommResult::Ok;
}

// The reader thread: reads while the queue has room, sends what waits
// to be sent, until stopped or the connection has ended.
void TNetCommDriver::ReadInput()
{
    std::vector<uint8_t> wire(kReadChunk);
    std::vector<uint8_t> data(kReadChunk);
    for (;;) {
        bool read = false;
        bool write = false;
        size_t room = 0;
        {
            std::lock_guard<std::mutex> lock(FReceive.Mutex());
            if (FReceive.StopAsked() || FReceive.Gone()) return;
            room = FReceive.Room();
            read = room > 0;
            FReceive.SetHeld(!read);
            write = !FOut.empty();
        }
        const TNetSocket::TReady ready = FSocket->Wait(read, write, -1);
        if (ready.Writable) {
            std::lock_guard<std::mutex> lock(FReceive.Mutex());
            if (FReceive.StopAsked()) return;
            SendLocked();
        }
        if (ready.Readable) {
            // The data is never more than the bytes on the wire, so what
            // is read always fits the room.
            TNetFailure failure;
            const size_t n = FSocket->Receive(wire.data(), std::min(room, wire.size()), failure);
            const int64_t arrival = CommClockNs();
            std::lock_guard<std::mutex> lock(FReceive.Mutex());
            // Bytes taken from the socket are queued even when the stop
            // came meanwhile: a vanished device's close hands them over.
            if (n > 0) {
                size_t m = n;
                const uint8_t* bytes = wire.data();
                if (Telnet()) {
                    m = FSession.Receive(wire.data(), n, data.data(), FOut);
                    bytes = data.data();
                    SendLocked();
                }
                FReceive.Append(bytes, m, arrival);
            } else if (failure.Kind != TNetError::WouldBlock) {
                Lost();
            }
            if (FReceive.StopAsked()) return;
        }
        FChanged.notify_all();
    }
}
