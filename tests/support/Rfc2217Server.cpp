#include "tests/support/Rfc2217Server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

#include "serial/Rfc2217.h"

namespace {

using namespace Telnet;
using Bytes = std::vector<uint8_t>;

// The gap between two sends when the answers are to travel apart: long
// enough for the client to read each on its own.
constexpr int kPacketGapMs = 3;
constexpr int kByteGapMs = 1;

struct TClientSaid : TTelnetEvents {
    std::vector<std::pair<uint8_t, uint8_t>> Negotiations;
    std::vector<Bytes> ComPortCommands;

    void OnNegotiation(uint8_t verb, uint8_t option) override { Negotiations.push_back({verb, option}); }
    void OnSubnegotiation(uint8_t option, const uint8_t* data, size_t size) override
    {
        if (option == OptComPort && size > 0) ComPortCommands.emplace_back(data, data + size);
    }
};

bool Offered(uint8_t option)
{
    return option == OptBinary || option == OptSuppressGoAhead || option == OptComPort;
}

// The value a port "applies" for a SET-CONTROL value: a request is answered
// with the state (off, or no flow control), a setting with itself.
uint8_t Applied(uint8_t value)
{
    switch (value) {
    case 0: return ComPort::FlowNone;
    case 4: return 6;  // break off
    case 7: return ComPort::DtrOn;
    case 10: return ComPort::RtsOn;
    case 13: return 14;  // no inbound flow control
    default: return value;
    }
}

bool ModemLine(uint8_t value)
{
    return value >= 7 && value <= 12;
}

bool OutboundFlow(uint8_t value)
{
    return value <= 3 || value == 17 || value == 19;
}

}  // namespace

TRfc2217TestServer::TRfc2217TestServer(TBehaviour behaviour)
    : FBehaviour(behaviour)
{
    FListen = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (FListen < 0) throw std::runtime_error("socket failed");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int wake[2] = {-1, -1};
    if (bind(FListen, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(FListen, 4) != 0
        || getsockname(FListen, reinterpret_cast<sockaddr*>(&address), &length) != 0
        || pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) {
        close(FListen);
        throw std::runtime_error("the test server cannot listen on 127.0.0.1");
    }
    FPort = ntohs(address.sin_port);
    FStopRead = wake[0];
    FStopWrite = wake[1];
    FThread = std::thread([this] { Serve(); });
}

TRfc2217TestServer::~TRfc2217TestServer()
{
    const char stop = 0;
    [[maybe_unused]] const ssize_t n = write(FStopWrite, &stop, 1);
    FThread.join();
    close(FListen);
    close(FStopRead);
    close(FStopWrite);
}

std::vector<std::vector<uint8_t>> TRfc2217TestServer::Commands() const
{
    std::lock_guard<std::mutex> lock(FMutex);
    return FCommands;
}

std::vector<uint8_t> TRfc2217TestServer::ControlValues() const
{
    std::lock_guard<std::mutex> lock(FMutex);
    std::vector<uint8_t> values;
    for (const Bytes& command : FCommands)
        if (command.size() == 2 && command[0] == ComPort::SetControl) values.push_back(command[1]);
    return values;
}

std::vector<uint8_t> TRfc2217TestServer::ControlAnswers() const
{
    std::lock_guard<std::mutex> lock(FMutex);
    return FControlAnswers;
}

int TRfc2217TestServer::Connections() const
{
    std::lock_guard<std::mutex> lock(FMutex);
    return FConnections;
}

bool TRfc2217TestServer::SendData(const std::string& bytes)
{
    int fd = -1;
    {
        std::lock_guard<std::mutex> lock(FMutex);
        fd = FClient;
    }
    if (fd < 0) return false;
    Bytes wire;
    TelnetEscape(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), wire);
    std::lock_guard<std::mutex> lock(FSendMutex);
    return SendAll(fd, wire.data(), wire.size());
}

bool TRfc2217TestServer::Pause(int ms)
{
    pollfd p{FStopRead, POLLIN, 0};
    return poll(&p, 1, ms) == 0;
}

bool TRfc2217TestServer::SendAll(int fd, const uint8_t* bytes, size_t size)
{
    while (size > 0) {
        const ssize_t n = send(fd, bytes, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

void TRfc2217TestServer::Serve()
{
    for (;;) {
        pollfd p[2] = {{FListen, POLLIN, 0}, {FStopRead, POLLIN, 0}};
        if (poll(p, 2, -1) < 0 && errno != EINTR) return;
        if (p[1].revents != 0) return;
        if ((p[0].revents & POLLIN) == 0) continue;
        const int fd = accept4(FListen, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        const int on = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        {
            std::lock_guard<std::mutex> lock(FMutex);
            FConnections++;
            FClient = fd;
        }
        Converse(fd);
        {
            std::lock_guard<std::mutex> lock(FMutex);
            FClient = -1;
        }
        std::lock_guard<std::mutex> lock(FSendMutex);
        close(fd);
    }
}

void TRfc2217TestServer::Converse(int fd)
{
    TTelnetParser parser;
    bool us[256] = {};
    bool him[256] = {};
    std::vector<Bytes> held;  // answers not sent yet (TDelivery::Together)
    uint8_t wire[4096];
    uint8_t data[sizeof wire];
    for (;;) {
        pollfd p[2] = {{fd, POLLIN, 0}, {FStopRead, POLLIN, 0}};
        if (poll(p, 2, -1) < 0 && errno != EINTR) return;
        if (p[1].revents != 0) return;
        if (p[0].revents == 0) continue;
        const ssize_t n = recv(fd, wire, sizeof wire, 0);
        if (n <= 0) return;
        TClientSaid said;
        parser.Feed(wire, static_cast<size_t>(n), data, said);

        // Agree to what a serial port server offers, once each (no loops).
        Bytes replies;
        for (const auto& [verb, option] : said.Negotiations) {
            uint8_t reply = 0;
            if (verb == WILL && !him[option]) {
                him[option] = Offered(option);
                reply = Offered(option) ? DO : DONT;
            } else if (verb == DO && !us[option]) {
                us[option] = Offered(option) && option != OptComPort;
                reply = us[option] ? WILL : WONT;
            }
            if (reply != 0) replies.insert(replies.end(), {IAC, reply, option});
        }
        if (!replies.empty()) {
            std::lock_guard<std::mutex> lock(FSendMutex);
            if (!SendAll(fd, replies.data(), replies.size())) return;
        }

        std::vector<Bytes> answers;
        bool endOfSettings = false;
        for (const Bytes& command : said.ComPortCommands) {
            {
                std::lock_guard<std::mutex> lock(FMutex);
                FCommands.push_back(command);
            }
            const uint8_t code = command[0];
            if (code >= ComPort::ServerOffset) continue;  // not a client's command
            Bytes value(command.begin() + 1, command.end());
            if (code == ComPort::SetControl && value.size() == 1) {
                if (ModemLine(value[0]) && !FBehaviour.AnswerModemLines) continue;
                value[0] =
                    OutboundFlow(value[0]) && FBehaviour.FlowApplied != 0 ? FBehaviour.FlowApplied : Applied(value[0]);
                std::lock_guard<std::mutex> lock(FMutex);
                FControlAnswers.push_back(value[0]);
            } else if (code == ComPort::SetBaudRate && value.size() == 4 && FBehaviour.RateApplied != 0) {
                const uint32_t rate = FBehaviour.RateApplied;
                value = {static_cast<uint8_t>(rate >> 24), static_cast<uint8_t>(rate >> 16),
                         static_cast<uint8_t>(rate >> 8), static_cast<uint8_t>(rate)};
            } else if (code == ComPort::FlowControlSuspend || code == ComPort::FlowControlResume) {
                continue;  // not answered
            }
            endOfSettings = endOfSettings || code == ComPort::SetLineStateMask || code == ComPort::PurgeData;
            Bytes answer;
            AppendComPortCommand(answer, static_cast<uint8_t>(code + ComPort::ServerOffset), value);
            answers.push_back(answer);
        }
        if (FBehaviour.Delivery == TDelivery::Together) {
            held.insert(held.end(), answers.begin(), answers.end());
            if (!endOfSettings) continue;
            answers.swap(held);
            held.clear();
        }
        if (!Deliver(fd, answers)) return;
    }
}

bool TRfc2217TestServer::Deliver(int fd, const std::vector<Bytes>& answers)
{
    if (answers.empty()) return true;
    // Line data (SendData) waits until the answers have gone: a server
    // never puts data in the middle of a command.
    std::lock_guard<std::mutex> lock(FSendMutex);
    if (FBehaviour.Delivery == TDelivery::Together) {
        Bytes all;
        for (const Bytes& answer : answers) all.insert(all.end(), answer.begin(), answer.end());
        return SendAll(fd, all.data(), all.size());
    }
    for (const Bytes& answer : answers) {
        if (FBehaviour.Delivery == TDelivery::BackToBack) {
            if (!SendAll(fd, answer.data(), answer.size())) return false;
            continue;
        }
        if (FBehaviour.Delivery == TDelivery::OnePacketEach) {
            if (!SendAll(fd, answer.data(), answer.size()) || !Pause(kPacketGapMs)) return false;
            continue;
        }
        for (uint8_t byte : answer)
            if (!SendAll(fd, &byte, 1) || !Pause(kByteGapMs)) return false;
    }
    return true;
}
