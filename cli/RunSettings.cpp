/*
 * Merges stored settings with the command line and opens the port from the result. Both merges
 * load the file's values first, then let each option that was given overwrite its field, so an
 * absent option keeps what was loaded. InstallRunDeviceResolver has to run before OpenRunPort,
 * because the resolver turns a port number into the device to open.
 */
#include "cli/RunSettings.h"

#include "serial/CommFailureText.h"
#include "serial/PortInfo.h"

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

std::string PortOpenedText(const TCliOptions& options, const TCommParams& params)
{
    std::string text;
    if (!options.DevicePath.empty()) {
        text = "Device opened: " + options.DevicePath;
    } else {
        // Without a mapping the line names the default path for that number.
        const std::string mapped = MappedDevicePath(params.PortNbr);
        text = "Port " + std::to_string(params.PortNbr)
               + " opened: " + (mapped.empty() ? DefaultPortDevicePath(params.PortNbr) : mapped);
    }
    const char parity = params.Parity == 1 ? 'O' : params.Parity == 2 ? 'E' : 'N';
    const char* const stopBits = params.StopBits == 1 ? "1.5" : params.StopBits == 2 ? "2" : "1";
    const char* const flow = params.FlowCntl == 1 ? "hardware (CTS/RTS)" : params.FlowCntl == 2 ? "XON/XOFF" : "none";
    // Only the low byte of DataBits is printed as the length: 7 with Parity 2 and StopBits 2 gives
    // "7E2", with StopBits 1 "7E1.5".
    return text + ", " + std::to_string(params.BitRate) + " bit/s, " + std::to_string(params.DataBits & 0xFF)
           + parity + stopBits + ", flow control " + flow;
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
