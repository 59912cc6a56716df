#pragma once
// A serial port on another machine, for tests: Debian's ser2net on
// loopback, serving one end of a socat pseudo-terminal pair; the test
// drives the other end (the "far end", where the device would be).
//
// ser2net offers the port twice, each on a fresh TCP port: as RFC 2217
// (telnet(rfc2217) accepter) and as raw TCP. The servers listen on a loopback
// address of this process's own (TestHost()), not on 127.0.0.1: a port found
// free and then handed to a server could be taken by another test's server
// in between, and a port a test keeps for "nobody listens here" could be
// taken by one. Its configuration file, its log
// and the pair's links live in a temporary folder of their own; everything
// is stopped and removed when the object goes. Only one client at a time is
// served, as ser2net does by default.
//
// Linux only (fork/exec, pseudo-terminals, /proc/net/tcp).

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

// This process's own loopback address, 127.64.0.0/10 plus the process id:
// no other test process's servers listen there.
const std::string& TestHost();

// A TCP port on `address` that nothing listens on now.
uint16_t FreeTcpPort(const std::string& address = "127.0.0.1");

// Whether something listens on `address`:`port` (read from /proc/net/tcp).
bool ListensOn(uint16_t port, const std::string& address = "127.0.0.1");

// A socat pseudo-terminal pair: Port() is the end a program opens as its
// serial device, the test reads and writes the far end. Both ends are held
// open, so neither hangs up while the program closes and reopens its end.
class TPtyPair {
public:
    explicit TPtyPair(const std::string& folder);  // throws std::runtime_error
    ~TPtyPair();
    TPtyPair(const TPtyPair&) = delete;
    TPtyPair& operator=(const TPtyPair&) = delete;

    const std::string& Port() const { return FPortLink; }
    // A descriptor of the port end (its settings are the tty's).
    int PortFd() const { return FPortFd; }
    int FarFd() const { return FFarFd; }

    // Bytes for the port to receive; all of them (waits while the line is full).
    void Write(const std::string& bytes);
    // What the port sent, read without waiting.
    std::string ReadAvailable();
    // Reads until `count` bytes came or `seconds` passed.
    std::string Read(size_t count, int seconds = 10);

private:
    pid_t FSocat = -1;
    std::string FPortLink;
    std::string FFarLink;
    int FPortFd = -1;
    int FFarFd = -1;
};

class TSer2Net {
public:
    TSer2Net();  // throws std::runtime_error when ser2net or socat cannot be started
    // Serves `device` (a pseudo-terminal of the caller's) instead of a pair
    // of its own; Line() is not there then.
    explicit TSer2Net(const std::string& device);
    ~TSer2Net();
    TSer2Net(const TSer2Net&) = delete;
    TSer2Net& operator=(const TSer2Net&) = delete;

    std::string Rfc2217Url() const { return "rfc2217://" + TestHost() + ":" + std::to_string(FRfc2217Port); }
    std::string TcpUrl() const { return "tcp://" + TestHost() + ":" + std::to_string(FTcpPort); }
    uint16_t Rfc2217Port() const { return FRfc2217Port; }
    uint16_t TcpPort() const { return FTcpPort; }

    TPtyPair& Line() { return *FPair; }
    const std::string& Folder() const { return FFolder; }

    // Waits until ser2net holds its port open, which it does a moment after
    // it accepted a connection: bytes sent from the far end before that are
    // discarded when it opens the port (as a real server's are). False when
    // it does not within a few seconds.
    bool WaitServing() const;

    // Ends ser2net at once (SIGKILL), as a server that crashes or loses power.
    void Kill();
    bool Running() const { return FPid > 0; }
    // ser2net's own output so far, for failure messages.
    std::string Log() const;

private:
    void Start(const std::string& device);

    std::string FFolder;
    TPtyPair* FPair = nullptr;
    std::string FDevice;
    pid_t FPid = -1;
    uint16_t FRfc2217Port = 0;
    uint16_t FTcpPort = 0;
};

// A plain TCP server for raw tcp:// ports: socat listening on TestHost() at a
// fresh port, joined to a pseudo-terminal pair's port end, so that the test
// drives the far end as with ser2net.
class TSocatListener {
public:
    TSocatListener();
    ~TSocatListener();
    TSocatListener(const TSocatListener&) = delete;
    TSocatListener& operator=(const TSocatListener&) = delete;

    std::string Url() const { return "tcp://" + TestHost() + ":" + std::to_string(FPort); }
    uint16_t Port() const { return FPort; }
    TPtyPair& Line() { return *FPair; }

private:
    std::string FFolder;
    TPtyPair* FPair = nullptr;
    pid_t FPid = -1;
    uint16_t FPort = 0;
};
