#include "cli/RunSettings.h"

#include "serial/CommFailureText.h"
#include "serial/NetDevice.h"
#include "serial/PortInfo.h"
#include "rtl/SysUtils.h"

#include <cstdint>

TPortSettings RunPortSettings(const TCliOptions& options)
{
    TPortSettings settings;
    LoadPortSettings(settings);
    if (options.PortNbr) settings.PortNbr = *options.PortNbr;
    if (options.BitRate) settings.BitRate = *options.BitRate;
    if (options.Parity) settings.Parity = *options.Parity;
    if (options.StopBits) settings.StopBits = *options.StopBits;
    if (options.DataBits) settings.DataLength = *options.DataBits;
    if (options.FlowCntl) settings.FlowCntl = *options.FlowCntl;
    // --device opens its device whatever the number; a PortNbr of 0 in the
    // file would have the port refused before the device is looked at.
    if (!options.DevicePath.empty() && settings.PortNbr == 0) settings.PortNbr = 1;
    return settings;
}

namespace {

struct TSettingRange {
    const char* Section;
    const char* Key;
    int64_t Lowest;
    int64_t Highest;
    const char* Meaning;  // what the numbers stand for, when not plain counts
    const char* Option;  // the option that replaces the value for one run
    bool Given;  // the options replace it
};

}  // namespace

std::string UnusableSettingText(const TCliOptions& options)
{
    if (!SettingsIni) return std::string();
    const bool countPacing = !options.PlayFile.empty() && !options.PlaybackType && !options.CharCount;
    const TSettingRange ranges[] = {
        {"PortSettings", "PortNbr", 0, 65535, nullptr, "--port",
         options.PortNbr.has_value() || !options.DevicePath.empty()},
        {"PortSettings", "BitRate", 1, INT32_MAX, nullptr, "--bit-rate", options.BitRate.has_value()},
        {"PortSettings", "Parity", 0, 2, " (0 none, 1 odd, 2 even)", "--parity", options.Parity.has_value()},
        {"PortSettings", "StopBits", 0, 2, " (0 one, 1 one and a half, 2 two)", "--stop-bits",
         options.StopBits.has_value()},
        {"PortSettings", "DataLength", 5, 8, nullptr, "--data-bits", options.DataBits.has_value()},
        {"PortSettings", "FlowCntl", 0, 2, " (0 none, 1 CTS/RTS, 2 XON/XOFF)", "--flow", options.FlowCntl.has_value()},
        {"PlaybackOptions", "CharCount", 0, INT32_MAX, nullptr, "--pace count:K", !countPacing},
    };
    for (const TSettingRange& range : ranges) {
        if (range.Given || !SettingsIni->ValueExists(range.Section, range.Key)) continue;
        const std::string text = SettingsIni->ReadString(range.Section, range.Key, std::string());
        int32_t value = 0;
        if (TryStrToInt(text, value) && value >= range.Lowest && value <= range.Highest) continue;
        return "Settings file " + SettingsIni->FileName() + ": [" + range.Section + "] " + range.Key + "="
               + PrintableText(text, 40) + " cannot be used: a whole number from " + std::to_string(range.Lowest)
               + " to " + std::to_string(range.Highest) + (range.Meaning ? range.Meaning : "") + "; " + range.Option
               + " overrides it";
    }
    // A pause's length, a real number: beyond what its time left is counted in.
    if (!options.PlayFile.empty() && !options.DelaySecs && SettingsIni->ValueExists("PlaybackOptions", "DelayInSecs")) {
        const std::string text = SettingsIni->ReadString("PlaybackOptions", "DelayInSecs", std::string());
        long double delay = 0;
        if ((TryStrToFloat(text, delay, '.') || TryStrToFloat(text, delay, ',')) && delay > MaxDelaySecs)
            return "Settings file " + SettingsIni->FileName() + ": [PlaybackOptions] DelayInSecs="
                   + PrintableText(text, 40) + " cannot be used: seconds from 0 to 1000000000; --delay overrides it";
    }
    return std::string();
}

std::string PortOpenedText(const TCliOptions& options, const TCommParams& params)
{
    std::string text;
    std::string device = options.DevicePath;
    if (!options.DevicePath.empty()) {
        text = "Device opened: " + options.DevicePath;
    } else {
        const std::string mapped = MappedDevicePath(params.PortNbr);
        device = mapped.empty() ? DefaultPortDevicePath(params.PortNbr) : mapped;
        text = "Port " + std::to_string(params.PortNbr) + " opened: " + device;
    }
    // Nothing of the line is set on a raw TCP port: the settings would claim
    // what no one set.
    TNetAddress address;
    std::string notNet;
    if (IsNetDevice(device) && ParseNetAddress(device, address, notNet) && address.Protocol == TNetProtocol::Tcp)
        return text + ", raw TCP: the line is set at the server";
    const char parity = params.Parity == 1 ? 'O' : params.Parity == 2 ? 'E' : 'N';
    const char* const stopBits = params.StopBits == 1 ? "1.5" : params.StopBits == 2 ? "2" : "1";
    const char* const flow = params.FlowCntl == 1 ? "hardware (CTS/RTS)" : params.FlowCntl == 2 ? "XON/XOFF" : "none";
    return text + ", " + std::to_string(params.BitRate) + " bit/s, " + std::to_string(params.DataBits & 0xFF) + parity
           + stopBits + ", flow control " + flow;
}

TPlaybackOptions RunPlaybackOptions(const TCliOptions& options)
{
    TPlaybackOptions playback;
    // A pacing given in full needs nothing of the file, not even a readable one.
    if (!options.PlaybackType || !options.DelaySecs) LoadPlaybackOptions(playback);
    // When the load was skipped, fields without an option keep the struct's own defaults, not the
    // stored values.
    if (options.PlaybackType) playback.PlaybackType = *options.PlaybackType;
    if (options.CharCount) playback.CharCount = *options.CharCount;
    if (options.SpecialChar) playback.SpecialChar = *options.SpecialChar;
    if (options.DelaySecs) playback.DelayInSecs = *options.DelaySecs;
    if (options.Speed) playback.Speed = *options.Speed;
    if (options.MaxGapSecs) playback.MaxGap = *options.MaxGapSecs;
    if (options.Loop) playback.Loop = *options.Loop;
    if (options.StartAtSecs) playback.StartAt = *options.StartAtSecs;
    return playback;
}

// The path is captured by value, since the resolver is called after this function returns, when
// the caller's string may be gone.
void InstallRunDeviceResolver(const std::string& devicePath)
{
    if (devicePath.empty())
        SetCommDeviceResolver([](int32_t portNbr) { return MappedDevicePath(portNbr); });
    else
        SetCommDeviceResolver([devicePath](int32_t) { return devicePath; });
}

std::unique_ptr<TCommObject> OpenRunPort(const TCommParams& params, std::vector<std::string>& failure)
{
    auto comm = std::make_unique<TCommObject>(params);
    const uint8_t result = comm->Open();
    // A result of 0 alone is not enough: the object must also report itself open.
    if (result == 0 && comm->IsOpen()) return comm;
    failure.clear();
    // Codes 0 to 4 index the table; the check keeps larger ones from reading past it.
    const char* text = result < 5 ? CommOpenErrorText[result] : "Unknown error";
    failure.push_back(std::string("Could not open port: ") + text);
    // Read before returning, as the null return destroys comm and its failure details.
    const std::string reason = CommFailureText(comm->LastFailure());
    if (!reason.empty()) failure.push_back(reason);
    failure.push_back("Could not open the comm port!");
    return nullptr;
}
