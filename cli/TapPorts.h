#pragma once
// The ports a tap names on the command line:
//   [STREAM=]PORT[@RATE[,DATA,PARITY,STOP]]
// PORT is a port number (its device as [Devices] maps it), a device path or
// a network port (rfc2217://HOST:PORT, tcp://HOST:PORT); "@" and a line
// ("@9600", "@19200,8,E,1") set that port's line for the run, else the
// run's line (the settings file's [PortSettings] and the port options)
// applies. STREAM (--listen only) names the port's stream.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct TTapPortSetting {
    std::string Stream;  // empty: the mode's own name
    std::string Port;
    std::optional<uint16_t> PortNbr;  // PORT was a number
    std::optional<uint32_t> BitRate;
    std::optional<uint16_t> DataBits;
    std::optional<uint8_t> Parity;
    std::optional<uint8_t> StopBits;
};

// False with `error` ("a line is RATE[,DATA,PARITY,STOP]") when `text` is
// no port; `named`: a STREAM= prefix is taken.
bool ParseTapPortSetting(const std::string& text, bool named, TTapPortSetting& setting, std::string& error);

// The streams of --listen: "p1", "p2", ... unless named; a name given twice
// is the problem said (empty text when none).
std::vector<std::string> TapListenStreams(const std::vector<std::string>& listen);
std::string TapStreamNamesProblem(const std::vector<std::string>& listen);
