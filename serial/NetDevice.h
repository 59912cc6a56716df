#pragma once
// Serial ports on other machines: a device may be a URL instead of a path,
// wherever a device path is accepted ([Devices] COMn=..., --device):
//
//   rfc2217://rig7.lab:7001   telnet with the COM-PORT-OPTION (RFC 2217): the
//                             line settings, purge and modem lines travel
//                             with the data (ser2net's telnet(rfc2217)
//                             accepter, most device servers)
//   tcp://rig7.lab:7002       the raw bytes, nothing else; the line is set
//                             at the server
//   rfc2217://[::1]:7001      an IPv6 address goes in brackets
//
// This header parses those URLs and keeps what this program last learnt of
// each one's reachability (the device label and the Devices dialog show it).
// Nothing here touches the network.

#include <cstdint>
#include <string>

enum class TNetProtocol {
    Rfc2217,  // telnet + COM-PORT-OPTION
    Tcp,  // raw bytes
};

struct TNetAddress {
    TNetProtocol Protocol = TNetProtocol::Tcp;
    std::string Host;  // a name, an IPv4 address, or an IPv6 address without its brackets
    uint16_t Port = 0;  // 1..65535

    bool operator==(const TNetAddress&) const = default;
};

// Whether `device` is meant as a network port: it begins with "rfc2217://"
// or "tcp://" (the scheme in any letter case). Such a text is never taken as
// a path, also when it is malformed.
bool IsNetDevice(const std::string& device);

// Parses a network port URL. On failure returns false and `error` says what
// is wrong, in a few words ("the port number is missing").
bool ParseNetAddress(const std::string& device, TNetAddress& address, std::string& error);

// "rig7.lab:7001", "[::1]:7001": the host and port as the user writes them.
std::string NetHostPortText(const TNetAddress& address);

// "RFC 2217 network port", "raw TCP network port".
std::string NetProtocolText(TNetProtocol protocol);

// What this program knows of a network port's reachability. It checks only
// when asked (opening the port, or the Devices dialog's check), never by
// itself.
enum class TNetState {
    NotChecked,  // not tried since the program started
    Connected,  // open now, in this program
    Reachable,  // the server took a connection (a check, or a port since closed)
    Refused,  // nothing listens on that port (connection refused)
    Unreachable,  // no route to the host, or the network is down
    TimedOut,  // the host did not answer in time
    NameNotFound,  // the host name could not be resolved
    Lost,  // the connection closed or broke while the port was open
};

// "not checked", "connected", "reachable", "refused", "unreachable",
// "timed out", "name not found", "connection lost".
std::string NetStateText(TNetState state);

// The latest state noted for `device` (compared as written, surrounding
// blanks aside); NotChecked when none was. Safe from any thread.
TNetState NetDeviceState(const std::string& device);
void NoteNetDeviceState(const std::string& device, TNetState state);
// Forgets every state noted (tests).
void ForgetNetDeviceStates();
