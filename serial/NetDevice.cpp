/*
 * Recognises and parses network port URLs, words their parts for display, and keeps a process-wide
 * table of the last state noted for each. ParseNetAddress works from left to right: scheme, host,
 * then port, stopping at the first fault. The state functions share one map behind one mutex and
 * use the trimmed device text as its key, so they neither parse the URL nor require it to be
 * valid.
 */
#include "serial/NetDevice.h"

#include <map>
#include <mutex>

namespace {

const struct {
    const char* Scheme;
    TNetProtocol Protocol;
} Schemes[] = {
    {"rfc2217://", TNetProtocol::Rfc2217},
    {"tcp://", TNetProtocol::Tcp},
};

// Changes ASCII letters only, so the result does not depend on the locale.
char Lower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Only `text` is lowered, so `prefix` must be given in lower case, as the entries of Schemes are.
bool StartsWithNoCase(const std::string& text, const char* prefix)
{
    size_t i = 0;
    for (; prefix[i] != '\0'; ++i)
        if (i >= text.size() || Lower(text[i]) != prefix[i]) return false;
    return true;
}

std::string Trimmed(const std::string& text)
{
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return std::string();
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

bool IsHostChar(char c)
{
    // Letters, digits, '-', '.', '_' (seen in local names); an IPv4 address
    // is made of them too.
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.'
           || c == '_';
}

bool IsIpv6Char(char c)
{
    // Hexadecimal digits, ':' and '.' (an embedded IPv4 address), '%' and
    // what may follow it in a zone ("fe80::1%eth0").
    return IsHostChar(c) || c == ':' || c == '%';
}

// The mutex and the map are local statics, built on first use, so they are ready even for a call
// made during static initialisation. Hold this mutex for as long as the reference from States() or
// an iterator into the map is in use.
std::mutex& StatesMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::map<std::string, TNetState>& States()
{
    static std::map<std::string, TNetState> states;
    return states;
}

}  // namespace

bool IsNetDevice(const std::string& device)
{
    const std::string text = Trimmed(device);
    for (const auto& scheme : Schemes)
        if (StartsWithNoCase(text, scheme.Scheme)) return true;
    return false;
}

// Fields of `address` are filled in as they are recognised, so after a failure it may hold a new
// protocol and host beside an old port. Use it only when the result is true; `error` is then
// empty.
bool ParseNetAddress(const std::string& device, TNetAddress& address, std::string& error)
{
    const std::string text = Trimmed(device);
    size_t pos = std::string::npos;
    for (const auto& scheme : Schemes) {
        if (StartsWithNoCase(text, scheme.Scheme)) {
            address.Protocol = scheme.Protocol;
            pos = std::char_traits<char>::length(scheme.Scheme);
            break;
        }
    }
    if (pos == std::string::npos) {
        error = "it does not begin with rfc2217:// or tcp://";
        return false;
    }
    // A trailing slash is what a URL often carries; anything after it is not ours.
    std::string rest = text.substr(pos);
    if (!rest.empty() && rest.back() == '/') rest.pop_back();

    size_t colon = std::string::npos;
    if (!rest.empty() && rest.front() == '[') {
        const size_t close = rest.find(']');
        if (close == std::string::npos) {
            error = "the IPv6 address has no closing bracket";
            return false;
        }
        address.Host = rest.substr(1, close - 1);
        for (char c : address.Host)
            if (!IsIpv6Char(c)) {
                error = "the IPv6 address holds a character it cannot";
                return false;
            }
        if (address.Host.find(':') == std::string::npos) {
            error = "only an IPv6 address goes in brackets";
            return false;
        }
        if (close + 1 < rest.size() && rest[close + 1] != ':') {
            error = "a colon and the port number must follow the bracket";
            return false;
        }
        // For "[::1]:7001" the bracket closes at 4 and the colon is at 5. The colon must be taken
        // from after the bracket, as the address has its own; a bare "[::1]" leaves npos, which is
        // reported below as a missing port.
        colon = close + 1 < rest.size() ? close + 1 : std::string::npos;
    } else {
        colon = rest.find(':');
        address.Host = rest.substr(0, colon);
        // A second colon outside brackets makes it unclear where the host ends. This comes before
        // the character and empty host checks so that "::1:7001" gets the hint about brackets and
        // not "the host is missing".
        if (colon != std::string::npos && rest.find(':', colon + 1) != std::string::npos) {
            error = "an IPv6 address goes in brackets: [::1]:7001";
            return false;
        }
        for (char c : address.Host)
            if (!IsHostChar(c)) {
                error = "the host name holds a character it cannot";
                return false;
            }
    }
    if (address.Host.empty()) {
        error = "the host is missing";
        return false;
    }
    if (colon == std::string::npos || colon + 1 >= rest.size()) {
        error = "the port number is missing";
        return false;
    }
    uint32_t port = 0;
    for (size_t i = colon + 1; i < rest.size(); ++i) {
        const char c = rest[i];
        if (c < '0' || c > '9') {
            error = "the port number is not a number";
            return false;
        }
        port = port * 10 + static_cast<uint32_t>(c - '0');
        // Stopping here keeps a long run of digits from overflowing: `port` is at most 65535
        // before a step, so at most 655359 after it. "70000" stops at its last digit and fails the
        // range check, as does "0". In "99999x" the x is not looked at, so the range error is the
        // one given.
        if (port > 65535) break;
    }
    if (port < 1 || port > 65535) {
        error = "the port number is not between 1 and 65535";
        return false;
    }
    address.Port = static_cast<uint16_t>(port);
    error.clear();
    return true;
}

std::string NetHostPortText(const TNetAddress& address)
{
    // Host is stored without brackets, so a colon in it is what marks an IPv6 address; without
    // brackets its last group would run into the port.
    const bool v6 = address.Host.find(':') != std::string::npos;
    return (v6 ? "[" + address.Host + "]" : address.Host) + ":" + std::to_string(address.Port);
}

std::string NetProtocolText(TNetProtocol protocol)
{
    return protocol == TNetProtocol::Rfc2217 ? "RFC 2217 network port" : "raw TCP network port";
}

std::string NetStateText(TNetState state)
{
    switch (state) {
    case TNetState::NotChecked: return "not checked";
    case TNetState::Connected: return "connected";
    case TNetState::Reachable: return "reachable";
    case TNetState::Refused: return "refused";
    case TNetState::Unreachable: return "unreachable";
    case TNetState::TimedOut: return "timed out";
    case TNetState::NameNotFound: return "name not found";
    case TNetState::Lost: return "connection lost";
    }
    return "not checked";
}

TNetState NetDeviceState(const std::string& device)
{
    std::lock_guard<std::mutex> lock(StatesMutex());
    // find() is used because operator[] would add an entry for each device merely asked about.
    const auto found = States().find(Trimmed(device));
    return found == States().end() ? TNetState::NotChecked : found->second;
}

void NoteNetDeviceState(const std::string& device, TNetState state)
{
    std::lock_guard<std::mutex> lock(StatesMutex());
    States()[Trimmed(device)] = state;
}

void ForgetNetDeviceStates()
{
    std::lock_guard<std::mutex> lock(StatesMutex());
    States().clear();
}
