#include "serial/CommFailureText.h"

std::string CommFailureText(const TCommFailureInfo& failure)
{
    const std::string device = failure.Path.empty() ? "The device" : "The device " + failure.Path;
    switch (failure.Kind) {
    case TCommFailure::None:
        return std::string();
    case TCommFailure::NotFound:
        return device + " does not exist.";
    case TCommFailure::AccessDenied: {
        const std::string remedy = CommPermissionRemedy();
        return (failure.Path.empty() ? std::string("Permission denied.") : "Permission denied for " + failure.Path + ".")
               + (remedy.empty() ? std::string() : " " + remedy);
    }
    case TCommFailure::InUse:
        return device + " is in use by another program.";
    case TCommFailure::NotSerial:
        return (failure.Path.empty() ? std::string("The path") : failure.Path) + " is not a serial device.";
    case TCommFailure::SettingRefused:
        return failure.Detail.empty() ? device + " refused the line settings."
                                      : device + " refused a line setting: " + failure.Detail + ".";
    case TCommFailure::Gone:
        return device + " vanished while it was being opened.";
    case TCommFailure::Other:
        break;
    }
    std::string text = device + " could not be opened";
    if (failure.SystemError != 0) {
        const std::string message = SystemErrorMessage(failure.SystemError);
        const std::string code = "system error " + std::to_string(failure.SystemError);
        text += ": " + (message.empty() ? code : message + " (" + code + ")");
    }
    return text + ".";
}
