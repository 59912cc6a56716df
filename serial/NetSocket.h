#pragma once
// A TCP connection for the network driver, over the platform's sockets: one
// file per platform (socket_posix.cpp: BSD sockets; socket_win32.cpp:
// Winsock). Non-blocking after the connect, with a wait that another thread
// can cut short, so the driver's reader thread sleeps until there is
// something to do and never spins.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

// What went wrong, in the driver's terms.
enum class TNetError {
    None,
    WouldBlock,  // nothing to read, or no room to send, right now
    Refused,  // connection refused: nothing listens on that port
    Unreachable,  // no route to the host, network down
    TimedOut,  // no answer in time (connecting), or the peer stopped answering (keepalive)
    NameNotFound,  // the host name could not be resolved
    Closed,  // the peer closed the connection
    Reset,  // the connection was reset or aborted
    Other,
};

struct TNetFailure {
    TNetError Kind = TNetError::None;
    int SystemError = 0;  // errno, a getaddrinfo code, or a Winsock error code
    std::string Message;  // the system's words for it, when it has any
};

class TNetSocket {
public:
    // Resolves `host` (a name or an address) and connects to `port`, trying
    // each address in turn, within `timeoutMs` in all, the name lookup
    // included: a lookup not done by then fails as NameNotFound ("the name
    // lookup did not finish within 5 s") and is left to end by itself. On
    // success the socket is non-blocking, sends small writes at once (no
    // Nagle delay) and notices a dead peer with keepalive probes. Null on
    // failure, with `failure` saying why.
    static std::unique_ptr<TNetSocket> Connect(const std::string& host, uint16_t port, int timeoutMs,
                                               TNetFailure& failure);
    ~TNetSocket();
    TNetSocket(const TNetSocket&) = delete;
    TNetSocket& operator=(const TNetSocket&) = delete;

    struct TReady {
        bool Readable = false;  // also when the peer closed or the connection failed
        bool Writable = false;
    };
    // Waits until the socket is readable (when `read`) or writable (when
    // `write`), Wake is called, or `timeoutMs` has passed (-1: no limit).
    TReady Wait(bool read, bool write, int timeoutMs);
    // Ends a Wait now or the next one at once. Safe from any thread.
    void Wake();

    // Never wait. Bytes moved (> 0), or 0 with `failure` set (WouldBlock when
    // there was nothing to move; Closed when the peer has closed).
    size_t Receive(void* buffer, size_t size, TNetFailure& failure);
    size_t Send(const void* buffer, size_t size, TNetFailure& failure);

    // Bytes sent that the peer has not acknowledged yet; -1 where the system
    // cannot tell.
    long Unacknowledged() const;

    struct TImpl;

private:
    explicit TNetSocket(std::unique_ptr<TImpl> impl);
    std::unique_ptr<TImpl> F;
};

// Tests: `hook` runs on a name lookup's own thread before the system's
// lookup of `host`, for every host that is not an address (a hook that
// blocks stands for a slow resolver); an empty one removes it.
void SetNetLookupHookForTests(std::function<void(const std::string& host)> hook);
// Name lookups whose thread has not ended yet, those left behind included.
size_t NetLookupsRunning();
