// TCP connections over BSD sockets (Linux).
#include "serial/NetSocket.h"

#include "serial/socket_common.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>
#include <linux/sockios.h>

#include <cerrno>
#include <chrono>
#include <cstring>

namespace {

using Clock = std::chrono::steady_clock;

// A dead peer is noticed after about 10 s of silence and three probes 5 s
// apart; data the peer never acknowledges gives up after 30 s.
constexpr int kKeepIdleSeconds = 10;
constexpr int kKeepIntervalSeconds = 5;
constexpr int kKeepCount = 3;
constexpr unsigned kUserTimeoutMs = 30000;

std::string ErrnoText(int error)
{
    char buffer[256] = {};
    // The GNU strerror_r returns its text, which need not be in the buffer.
    const char* text = strerror_r(error, buffer, sizeof buffer);
    return text != nullptr ? std::string(text) : std::string();
}

TNetError ErrorKind(int error)
{
    switch (error) {
    case EAGAIN:
    case EINTR:
    case EINPROGRESS: return TNetError::WouldBlock;
    case ECONNREFUSED: return TNetError::Refused;
    case ENETUNREACH:
    case EHOSTUNREACH:
    case EHOSTDOWN:
    case ENETDOWN:
    case EADDRNOTAVAIL: return TNetError::Unreachable;
    case ETIMEDOUT: return TNetError::TimedOut;
    case ECONNRESET:
    case ECONNABORTED:
    case EPIPE:
    case ENETRESET: return TNetError::Reset;
    default: return TNetError::Other;
    }
}

TNetFailure FailureOf(int error)
{
    return {ErrorKind(error), error, ErrnoText(error)};
}

// The results are ignored on purpose: a socket on which one of these options cannot be set still
// carries data, so that is no reason to drop the connection.
void SetOptions(int fd)
{
    const int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
    setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &kKeepIdleSeconds, sizeof kKeepIdleSeconds);
    setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &kKeepIntervalSeconds, sizeof kKeepIntervalSeconds);
    setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &kKeepCount, sizeof kKeepCount);
    setsockopt(fd, IPPROTO_TCP, TCP_USER_TIMEOUT, &kUserTimeoutMs, sizeof kUserTimeoutMs);
}

// Connects `fd` to `address` within `deadline`; 0 or the errno.
int ConnectOne(int fd, const addrinfo* address, Clock::time_point deadline)
{
    if (connect(fd, address->ai_addr, address->ai_addrlen) == 0) return 0;
    // On a non-blocking socket EINPROGRESS means that the handshake goes on in the background; any
    // other error is final for this address.
    if (errno != EINPROGRESS) return errno;
    for (;;) {
        // Worked out anew in each round, so that signals interrupting poll cannot stretch the
        // wait. Less than a whole millisecond rounds down to 0 and counts as timed out.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return ETIMEDOUT;
        pollfd p{fd, POLLOUT, 0};
        const int ready = poll(&p, 1, static_cast<int>(left));
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) return errno;
        if (ready == 0) return ETIMEDOUT;
        // A ready socket only says that the attempt has ended, well or badly. SO_ERROR holds the
        // outcome: 0 when connected, else the errno of the failed handshake.
        int error = 0;
        socklen_t length = sizeof error;
        if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) return errno;
        return error;
    }
}

struct TFreeAddresses {
    void operator()(addrinfo* list) const { freeaddrinfo(list); }
};

// What getaddrinfo said: its code, errno for EAI_SYSTEM, the addresses.
struct TLookup {
    int Code = 0;
    int Errno = 0;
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
    lookup.Errno = errno;
    if (lookup.Code == 0) lookup.Found.reset(found);
    return lookup;
}

}  // namespace

// Owns the three descriptors, with -1 for one not opened yet. Connect fills them step by step and
// can return at any point, because the destructor closes just those that were set.
struct TNetSocket::TImpl {
    int Fd = -1;
    int WakeRead = -1;
    int WakeWrite = -1;

    ~TImpl()
    {
        if (Fd >= 0) close(Fd);
        if (WakeRead >= 0) close(WakeRead);
        if (WakeWrite >= 0) close(WakeWrite);
    }
};

TNetSocket::TNetSocket(std::unique_ptr<TImpl> impl)
    : F(std::move(impl))
{}

// Defaulted here and not in the class, because unique_ptr can delete a TImpl only where that type
// is complete.
TNetSocket::~TNetSocket() = default;

std::unique_ptr<TNetSocket> TNetSocket::Connect(const std::string& host, uint16_t port, int timeoutMs,
                                                TNetFailure& failure)
{
    failure = TNetFailure{};
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    TLookup lookup;
    const auto ask = [](const std::string& name, const std::string& service, bool numericOnly) {
        return AskSystem(name, service, numericOnly ? AI_NUMERICHOST : 0);
    };
    if (!NetSocketCommon::LookupWithin(host, port, deadline, EAI_NONAME, ask, lookup)) {
        failure = NetSocketCommon::LookupTooSlow(timeoutMs);
        return nullptr;
    }
    const int resolved = lookup.Code;
    if (resolved != 0) {
        if (resolved == EAI_SYSTEM) {
            failure = FailureOf(lookup.Errno);
        } else {
            const bool missing = resolved == EAI_NONAME || resolved == EAI_NODATA || resolved == EAI_AGAIN
                                 || resolved == EAI_FAIL || resolved == EAI_ADDRFAMILY;
            failure = {missing ? TNetError::NameNotFound : TNetError::Other, resolved, gai_strerror(resolved)};
        }
        return nullptr;
    }
    const addrinfo* found = lookup.Found.get();

    auto impl = std::make_unique<TImpl>();
    failure = {TNetError::Unreachable, 0, "no address"};
    for (const addrinfo* a = found; a != nullptr; a = a->ai_next) {
        const int fd = socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0) {
            const TNetFailure tried = FailureOf(errno);
            NetSocketCommon::KeepWeightier(failure, tried);
            continue;
        }
        const int error = ConnectOne(fd, a, deadline);
        if (error == 0) {
            impl->Fd = fd;
            break;
        }
        close(fd);
        const TNetFailure tried = FailureOf(error);
        NetSocketCommon::KeepWeightier(failure, tried);
        if (tried.Kind == TNetError::TimedOut) break;  // the time is spent
    }
    if (impl->Fd < 0) return nullptr;

    int wake[2] = {-1, -1};
    if (pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) {
        failure = FailureOf(errno);
        return nullptr;
    }
    impl->WakeRead = wake[0];
    impl->WakeWrite = wake[1];
    SetOptions(impl->Fd);
    failure = TNetFailure{};
    return std::unique_ptr<TNetSocket>(new TNetSocket(std::move(impl)));
}

TNetSocket::TReady TNetSocket::Wait(bool read, bool write, int timeoutMs)
{
    // A socket that is not waited for is left out: a hung-up socket reports
    // POLLHUP whatever is asked, and the wait would return at once forever.
    const short events = static_cast<short>((read ? POLLIN : 0) | (write ? POLLOUT : 0));
    pollfd p[2] = {{events != 0 ? F->Fd : -1, events, 0}, {F->WakeRead, POLLIN, 0}};
    TReady ready;
    const int n = poll(p, 2, timeoutMs);
    if (n <= 0) return ready;
    if (p[1].revents != 0) {
        char drain[64];
        while (::read(F->WakeRead, drain, sizeof drain) > 0) {}
    }
    ready.Readable = read && (p[0].revents & (POLLIN | POLLHUP | POLLERR | POLLRDHUP)) != 0;
    ready.Writable = write && (p[0].revents & (POLLOUT | POLLERR | POLLHUP)) != 0;
    return ready;
}

// The byte stays in the pipe until a Wait drains it, so a Wake that comes just before the Wait is
// not lost. On a full pipe the write fails, which does no harm: the bytes already there end the
// wait.
void TNetSocket::Wake()
{
    const char wake = 0;
    [[maybe_unused]] const ssize_t n = ::write(F->WakeWrite, &wake, 1);
}

// Returns 0 exactly when `failure` is set; WouldBlock then means that nothing has arrived yet.
// `size` must be above 0, because recv answers 0 for an empty buffer just as it does at the end of
// the stream.
size_t TNetSocket::Receive(void* buffer, size_t size, TNetFailure& failure)
{
    failure = TNetFailure{};
    const ssize_t n = recv(F->Fd, buffer, size, 0);
    if (n > 0) return static_cast<size_t>(n);
    if (n == 0)
        failure = {TNetError::Closed, 0, "closed by the peer"};
    else
        failure = FailureOf(errno);
    return 0;
}

// May take only part of the data when the send buffer is nearly full; the caller has to send the
// rest, from the returned count on.
size_t TNetSocket::Send(const void* buffer, size_t size, TNetFailure& failure)
{
    failure = TNetFailure{};
    // MSG_NOSIGNAL: a peer that has gone gives EPIPE, not a SIGPIPE that
    // would end the program.
    const ssize_t n = send(F->Fd, buffer, size, MSG_NOSIGNAL);
    if (n > 0) return static_cast<size_t>(n);
    failure = n == 0 ? TNetFailure{TNetError::WouldBlock, 0, ""} : FailureOf(errno);
    return 0;
}

// SIOCOUTQ counts the bytes the peer's TCP has not acknowledged, whether already sent or still
// queued. 0 means that its system has them, not that its program has read them; -1 means not
// known.
long TNetSocket::Unacknowledged() const
{
    int unsent = 0;
    return ioctl(F->Fd, SIOCOUTQ, &unsent) == 0 ? unsent : -1;
}
