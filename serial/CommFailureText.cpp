#include "serial/CommFailureText.h"

#include "serial/NetDevice.h"

namespace {

// Why a network port would not open, naming the host and port as written.
std::string NetFailureText(const TCommFailureInfo& failure)
{
    TNetAddress address;
    std::string error;
    if (failure.Kind == TCommFailure::BadAddress || !ParseNetAddress(failure.Path, address, error))
        return failure.Path + " is not a network port address" + (failure.Detail.empty() ? "" : ": " + failure.Detail)
               + ". Write rfc2217://HOST:PORT or tcp://HOST:PORT (an IPv6 address in brackets: [::1]:7001).";
    const std::string where = NetHostPortText(address);
    switch (failure.Kind) {
    case TCommFailure::ConnectionRefused:
        return "The connection to " + where
               + " was refused: nothing listens on that port. "
                 "Check the port number and that the serial server runs there.";
    case TCommFailure::HostUnreachable:
        return "The host " + address.Host + " cannot be reached ("
               + (failure.Detail.empty() ? "no route to it" : failure.Detail)
               + "). Check the network and the host's address.";
    case TCommFailure::ConnectTimedOut:
        return "The host " + address.Host + " did not answer at port " + std::to_string(address.Port)
               + " in time: it may be off, or a firewall drops the connection.";
    case TCommFailure::HostNotFound:
        return "The host name " + address.Host + " was not found"
               + (failure.Detail.empty() ? std::string() : " (" + failure.Detail + ")") + ".";
    default: return std::string();
    }
}

}  // namespace

std::string CommFailureText(const TCommFailureInfo& failure)
{
    const std::string device = failure.Path.empty() ? "The device" : "The device " + failure.Path;
    switch (failure.Kind) {
    case TCommFailure::None: return std::string();
    case TCommFailure::NotFound: return device + " does not exist.";
    case TCommFailure::AccessDenied: {
        const std::string remedy = CommPermissionRemedy();
        return (failure.Path.empty() ? std::string("Permission denied.")
                                     : "Permission denied for " + failure.Path + ".")
               + (remedy.empty() ? std::string() : " " + remedy);
    }
    case TCommFailure::InUse: return device + " is in use by another program.";
    case TCommFailure::NotSerial:
        return (failure.Path.empty() ? std::string("The path") : failure.Path) + " is not a serial device.";
    case TCommFailure::SettingRefused:
        return failure.Detail.empty() ? device + " refused the line settings."
                                      : device + " refused a line setting: " + failure.Detail + ".";
    case TCommFailure::Gone:
        if (IsNetDevice(failure.Path) && !failure.Detail.empty())
            return "The server of " + failure.Path
                   + " closed the connection while the line was being set up"
                     " (it may be serving another client, or unable to open its own port).";
        return device + " vanished while it was being opened.";
    case TCommFailure::Other: break;
    case TCommFailure::BadAddress:
    case TCommFailure::ConnectionRefused:
    case TCommFailure::HostUnreachable:
    case TCommFailure::ConnectTimedOut:
    case TCommFailure::HostNotFound: return NetFailureText(failure);
    }
    std::string text = device + " could not be opened";
    if (failure.SystemError != 0) {
        const std::string message = SystemErrorMessage(failure.SystemError);
        const std::string code = "system error " + std::to_string(failure.SystemError);
        text += ": " + (message.empty() ? code : message + " (" + code + ")");
    }
    return text + ".";
}
