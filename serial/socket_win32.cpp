// TCP connections over Winsock (Windows).
#include "serial/NetSocket.h"

#include "serial/CommFailureText.h"

#include "serial/Windows_win32.h"
#include <ws2tcpip.h>
#include <mstcpip.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <memory>

// After the Winsock headers: the thread headers must not bring in
// <windows.h> before <winsock2.h>.
#include "serial/socket_common.h"

namespace {

using Clock = std::chrono::steady_clock;

// A dead peer is noticed after about 10 s of silence and probes 5 s apart
// (Windows sends ten before it gives up).
constexpr ULONG kKeepIdleMs = 10000;
constexpr ULONG kKeepIntervalMs = 5000;

// Winsock is started once for the process and left running.
bool StartWinsock()
{
    // A static local is initialised once even when several threads arrive together. The result is
    // kept as well, so a failed start is not tried again.
    static const bool started = [] {
        WSADATA data;
        return WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    return started;
}

TNetError ErrorKind(int error)
{
    switch (error) {
    case WSAEWOULDBLOCK:
    case WSAEINPROGRESS:
    case WSAEINTR: return TNetError::WouldBlock;
    case WSAECONNREFUSED: return TNetError::Refused;
    case WSAENETUNREACH:
    case WSAEHOSTUNREACH:
    case WSAENETDOWN:
    case WSAEHOSTDOWN:
    case WSAEADDRNOTAVAIL: return TNetError::Unreachable;
    case WSAETIMEDOUT: return TNetError::TimedOut;
    case WSAHOST_NOT_FOUND:
    case WSANO_DATA:
    case WSATRY_AGAIN:
    case WSANO_RECOVERY: return TNetError::NameNotFound;
    case WSAECONNRESET:
    case WSAECONNABORTED:
    case WSAENETRESET:
    case WSAESHUTDOWN: return TNetError::Reset;
    default: return TNetError::Other;
    }
}

TNetFailure FailureOf(int error)
{
    return {ErrorKind(error), error, SystemErrorMessage(error)};
}

// Has to run before ConnectOne, whose deadline works only if connect returns at once, and on the
// wake socket before Wait drains it.
bool SetNonBlocking(SOCKET s)
{
    u_long on = 1;
    return ioctlsocket(s, FIONBIO, &on) == 0;
}

void SetOptions(SOCKET s)
{
    const BOOL on = TRUE;
    setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
    setsockopt(s, SOL_SOCKET, SO_KEEPALIVE, reinterpret_cast<const char*>(&on), sizeof on);
    // Sets both keep-alive times, in milliseconds, for this connection alone instead of the
    // system-wide defaults. As with the options above, a failure is ignored because the connection
    // works without it.
    tcp_keepalive keepalive{};
    keepalive.onoff = 1;
    keepalive.keepalivetime = kKeepIdleMs;
    keepalive.keepaliveinterval = kKeepIntervalMs;
    DWORD returned = 0;
    WSAIoctl(s, SIO_KEEPALIVE_VALS, &keepalive, sizeof keepalive, nullptr, 0, &returned, nullptr, nullptr);
}

// Connects `s` to `address` within `deadline`; 0 or the Winsock error.
int ConnectOne(SOCKET s, const addrinfo* address, Clock::time_point deadline)
{
    if (connect(s, address->ai_addr, static_cast<int>(address->ai_addrlen)) == 0) return 0;
    const int error = WSAGetLastError();
    // For a non-blocking socket this is the normal answer: the handshake has begun and select
    // tells when it ends. Any other error is final for this address.
    if (error != WSAEWOULDBLOCK) return error;
    // Taken in microseconds because timeval wants seconds and microseconds apart: 2500000 left
    // becomes 2 and 500000.
    const auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - Clock::now()).count();
    if (left <= 0) return WSAETIMEDOUT;
    fd_set writable;
    fd_set failed;
    FD_ZERO(&writable);
    FD_ZERO(&failed);
    FD_SET(s, &writable);
    // Winsock reports a failed connect in this third set and not in the writable one. Without it a
    // refused connection would look like silence until the time-out.
    FD_SET(s, &failed);
    timeval timeout{static_cast<long>(left / 1000000), static_cast<long>(left % 1000000)};
    const int ready = select(0, nullptr, &writable, &failed, &timeout);
    if (ready == SOCKET_ERROR) return WSAGetLastError();
    if (ready == 0) return WSAETIMEDOUT;
    int result = 0;
    int length = sizeof result;
    if (getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&result), &length) != 0) return WSAGetLastError();
    // The socket is marked as failed but gives no reason. Returning the 0 would tell Connect that
    // it is connected, so a refusal is reported instead.
    if (FD_ISSET(s, &failed) && result == 0) result = WSAECONNREFUSED;
    return result;
}

// A UDP socket on 127.0.0.1 that sends to itself: what Wake writes and Wait
// watches, as a pipe would be on POSIX (select waits on sockets only).
SOCKET MakeWakeSocket()
{
    const SOCKET s = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    if (s == INVALID_SOCKET) return s;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    // The port stays 0, so bind lets the system pick a free one. getsockname then puts that port
    // into `address`, and connect aims the socket at itself; the three calls work only in this
    // order.
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int length = sizeof address;
    if (bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
        || getsockname(s, reinterpret_cast<sockaddr*>(&address), &length) != 0
        || connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || !SetNonBlocking(s)) {
        closesocket(s);
        return INVALID_SOCKET;
    }
    return s;
}

struct TFreeAddresses {
    void operator()(addrinfo* list) const { freeaddrinfo(list); }
};

// What getaddrinfo said: its code (a Winsock error) and the addresses.
struct TLookup {
    int Code = 0;
    std::unique_ptr<addrinfo, TFreeAddresses> Found;
};

TLookup AskSystem(const std::string& host, const std::string& service, int flags)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    hints.ai_flags = flags;
    addrinfo* found = nullptr;
    TLookup lookup;
    lookup.Code = getaddrinfo(host.c_str(), service.c_str(), &hints, &found);
    if (lookup.Code == 0) lookup.Found.reset(found);
    return lookup;
}

}  // namespace

// Owns both sockets, with INVALID_SOCKET for one not made yet, so Connect can give up at any step
// and leave the closing to the destructor.
struct TNetSocket::TImpl {
    SOCKET Socket = INVALID_SOCKET;
    SOCKET Wake = INVALID_SOCKET;

    ~TImpl()
    {
        if (Socket != INVALID_SOCKET) closesocket(Socket);
        if (Wake != INVALID_SOCKET) closesocket(Wake);
    }
};

TNetSocket::TNetSocket(std::unique_ptr<TImpl> impl)
    : F(std::move(impl))
{}

// Placed where TImpl is complete, as unique_ptr needs in order to delete it.
TNetSocket::~TNetSocket() = default;

std::unique_ptr<TNetSocket> TNetSocket::Connect(const std::string& host, uint16_t port, int timeoutMs,
                                                TNetFailure& failure)
{
    failure = TNetFailure{};
    if (!StartWinsock()) {
        failure = {TNetError::Other, 0, "Winsock could not be started"};
        return nullptr;
    }
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    TLookup lookup;
    const auto ask = [](const std::string& name, const std::string& service, bool numericOnly) {
        return AskSystem(name, service, numericOnly ? AI_NUMERICHOST : 0);
    };
    if (!NetSocketCommon::LookupWithin(host, port, deadline, WSAHOST_NOT_FOUND, ask, lookup)) {
        failure = NetSocketCommon::LookupTooSlow(timeoutMs);
        return nullptr;
    }
    const int resolved = lookup.Code;
    if (resolved != 0) {
        failure = FailureOf(resolved);
        if (failure.Kind != TNetError::NameNotFound && resolved == WSAEINVAL) failure.Kind = TNetError::NameNotFound;
        return nullptr;
    }
    const addrinfo* found = lookup.Found.get();

    auto impl = std::make_unique<TImpl>();
    failure = {TNetError::Unreachable, 0, "no address"};
    for (const addrinfo* a = found; a != nullptr; a = a->ai_next) {
        const SOCKET s = socket(a->ai_family, a->ai_socktype, a->ai_protocol);
        if (s == INVALID_SOCKET || !SetNonBlocking(s)) {
            const TNetFailure tried = FailureOf(WSAGetLastError());
            if (s != INVALID_SOCKET) closesocket(s);
            NetSocketCommon::KeepWeightier(failure, tried);
            continue;
        }
        const int error = ConnectOne(s, a, deadline);
        if (error == 0) {
            impl->Socket = s;
            break;
        }
        closesocket(s);
        const TNetFailure tried = FailureOf(error);
        NetSocketCommon::KeepWeightier(failure, tried);
        if (tried.Kind == TNetError::TimedOut) break;  // the time is spent
    }
    if (impl->Socket == INVALID_SOCKET) return nullptr;

    impl->Wake = MakeWakeSocket();
    if (impl->Wake == INVALID_SOCKET) {
        failure = FailureOf(WSAGetLastError());
        return nullptr;
    }
    SetOptions(impl->Socket);
    failure = TNetFailure{};
    return std::unique_ptr<TNetSocket>(new TNetSocket(std::move(impl)));
}

TNetSocket::TReady TNetSocket::Wait(bool read, bool write, int timeoutMs)
{
    // A socket that is not waited for is left out of the sets, so a closed
    // connection does not end every wait at once.
    fd_set readable;
    fd_set writable;
    fd_set failed;
    FD_ZERO(&readable);
    FD_ZERO(&writable);
    FD_ZERO(&failed);
    FD_SET(F->Wake, &readable);
    if (read) FD_SET(F->Socket, &readable);
    if (write) {
        FD_SET(F->Socket, &writable);
        FD_SET(F->Socket, &failed);
    }
    timeval timeout{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
    TReady ready;
    const int n = select(0, &readable, &writable, &failed, timeoutMs < 0 ? nullptr : &timeout);
    if (n <= 0) return ready;
    if (FD_ISSET(F->Wake, &readable)) {
        char drain[64];
        while (recv(F->Wake, drain, sizeof drain, 0) > 0) {}
    }
    ready.Readable = read && FD_ISSET(F->Socket, &readable);
    ready.Writable = write && (FD_ISSET(F->Socket, &writable) || FD_ISSET(F->Socket, &failed));
    return ready;
}

// The datagram waits in the socket until a Wait drains it, so a Wake sent before the Wait begins
// still ends it. The result can be ignored: when the buffer is full, earlier datagrams do the same
// job.
void TNetSocket::Wake()
{
    const char wake = 0;
    send(F->Wake, &wake, 1, 0);
}

size_t TNetSocket::Receive(void* buffer, size_t size, TNetFailure& failure)
{
    failure = TNetFailure{};
    // Winsock takes the length as an int, so a larger buffer is filled up to INT_MAX bytes at
    // most. As `size` 0 would look like a closed connection, callers must pass more.
    const int n = recv(F->Socket, static_cast<char*>(buffer), static_cast<int>(std::min<size_t>(size, INT_MAX)), 0);
    if (n > 0) return static_cast<size_t>(n);
    if (n == 0)
        failure = {TNetError::Closed, 0, "closed by the peer"};
    else
        failure = FailureOf(WSAGetLastError());
    return 0;
}

size_t TNetSocket::Send(const void* buffer, size_t size, TNetFailure& failure)
{
    failure = TNetFailure{};
    // Takes at most INT_MAX bytes and often fewer; the count returned tells the caller where to go
    // on. Windows has no SIGPIPE, so no flag is needed for a peer that has gone.
    const int n =
        send(F->Socket, static_cast<const char*>(buffer), static_cast<int>(std::min<size_t>(size, INT_MAX)), 0);
    if (n > 0) return static_cast<size_t>(n);
    failure = n == 0 ? TNetFailure{TNetError::WouldBlock, 0, ""} : FailureOf(WSAGetLastError());
    return 0;
}

// Callers must treat -1 as "not known" and not as "all delivered", which would be 0.
long TNetSocket::Unacknowledged() const
{
    // Winsock does not tell (before Windows 10's TCP_INFO).
    return -1;
}
