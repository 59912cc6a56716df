#pragma once
// A small RFC 2217 server for tests, in the test's own process: it listens
// on 127.0.0.1 at a port the system picks (Port() tells it), agrees to the
// telnet options a client asks for, and answers each COM-PORT-OPTION command
// with the value it "applied", as a device server with a real port does.
// How the answers travel is the test's choice: all together in one packet,
// each in a packet of its own, or byte by byte. What a client sends is kept
// for the test to look at. One client at a time; the next is taken when the
// last one has gone.
//
// Linux only (BSD sockets, a pipe to stop the server's thread).

#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class TRfc2217TestServer {
public:
    enum class TDelivery {
        // Every answer to a line setting held until the client's
        // SET-LINESTATE-MASK (the end of its settings), then all in one send.
        Together,
        // Each answer in a send of its own, one right after the other.
        BackToBack,
        // Each answer in a send of its own, a few milliseconds apart.
        OnePacketEach,
        // Every byte of every answer in a send of its own.
        ByteByByte,
    };

    struct TBehaviour {
        TDelivery Delivery = TDelivery::Together;
        // Whether SET-CONTROL for DTR and RTS is answered: a port with real
        // modem lines does; ser2net on a pseudo-terminal does not.
        bool AnswerModemLines = true;
        // The flow control the server says it set: 0 for the one asked.
        uint8_t FlowApplied = 0;
        // The bit rate the server says it set: 0 for the one asked.
        uint32_t RateApplied = 0;
    };

    explicit TRfc2217TestServer(TBehaviour behaviour);  // throws std::runtime_error
    ~TRfc2217TestServer();
    TRfc2217TestServer(const TRfc2217TestServer&) = delete;
    TRfc2217TestServer& operator=(const TRfc2217TestServer&) = delete;

    uint16_t Port() const { return FPort; }
    std::string Url(const std::string& host = "127.0.0.1") const
    {
        return "rfc2217://" + host + ":" + std::to_string(FPort);
    }

    // The COM-PORT-OPTION commands received so far, each as its command byte
    // and value bytes (IAC IAC undone).
    std::vector<std::vector<uint8_t>> Commands() const;
    // The SET-CONTROL values received so far, in order.
    std::vector<uint8_t> ControlValues() const;
    // The SET-CONTROL values answered so far, in order.
    std::vector<uint8_t> ControlAnswers() const;
    // Connections taken so far.
    int Connections() const;

    // Sends `bytes` as line data to the client connected now (each 0xFF
    // doubled); false when there is none.
    bool SendData(const std::string& bytes);

private:
    void Serve();
    void Converse(int fd);
    // Sends as the behaviour says; false when the client has gone or the
    // server is stopping.
    bool Deliver(int fd, const std::vector<std::vector<uint8_t>>& answers);
    bool SendAll(int fd, const uint8_t* bytes, size_t size);
    // Waits `ms` unless the server is told to stop; false when it is.
    bool Pause(int ms);

    TBehaviour FBehaviour;
    int FListen = -1;
    int FStopRead = -1;
    int FStopWrite = -1;
    uint16_t FPort = 0;
    std::thread FThread;

    mutable std::mutex FMutex;
    std::vector<std::vector<uint8_t>> FCommands;
    std::vector<uint8_t> FControlAnswers;
    int FConnections = 0;
    int FClient = -1;
    std::mutex FSendMutex;  // one sender on the client's socket at a time, for a whole message
};
