#pragma once
// The far end of a line (POSIX): the other side of a pseudo-terminal pair
// (TPty's master, a socat pair's far link), as a device would be. A thread
// takes in all the program sends as soon as it arrives (and, when asked,
// sends it straight back); the test reads what it took and writes what the
// program is to receive. The descriptor stays the caller's: it must outlive
// the far end (or Stop() first).
//
//   TPty line;
//   TFarEnd far(line.MasterFd());
//   ASSERT_TRUE(far.Send("abc"));
//   ASSERT_TRUE(testkit::WaitUntil([&] { return far.Received().size() >= 3; }));

#include <atomic>
#include <mutex>
#include <string>
#include <thread>

class TFarEnd {
public:
    // `fd` is made raw (no echo, no line editing) and non-blocking.
    explicit TFarEnd(int fd);
    ~TFarEnd() { Stop(); }
    TFarEnd(const TFarEnd&) = delete;
    TFarEnd& operator=(const TFarEnd&) = delete;

    // All it took so far.
    std::string Received();
    // From now on every byte taken is sent straight back, a read whole
    // before the far end may stop (unless the line takes nothing for the
    // deadline, or hangs up).
    void Echo() { FEcho = true; }
    // What it has sent back whole.
    std::string Echoed();
    // Takes nothing more (the line fills); the descriptor stays open.
    void Stop();

    // Writes all of `bytes` to the line, waiting while it is full; false
    // when the deadline passed first.
    bool Send(const std::string& bytes, double seconds = 10.0);

private:
    void Run();

    int FFd;
    std::atomic<bool> FStop{false};
    std::atomic<bool> FEcho{false};
    std::mutex FMutex;
    std::string FReceived;
    std::string FEchoed;
    std::thread FThread;
};

// The line of `fd` (a pseudo-terminal's either side) raw: no echo, no line
// editing, no translation. False when it is no terminal.
bool MakeRaw(int fd);

// Writes all of `bytes` to the non-blocking `fd`, waiting while it takes
// none; false when the deadline passed first or the line hung up.
bool WriteAllUntil(int fd, const std::string& bytes, double seconds = 10.0);
