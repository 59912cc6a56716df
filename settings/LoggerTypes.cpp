#include "settings/LoggerTypes.h"

#include "rtl/ExeFolder.h"
#include "rtl/SysUtils.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

// Owned by CreateSettingsIni and FreeSettingsIni, which delete the object; a copy of the pointer
// kept elsewhere dangles after either call.
TIniFile* SettingsIni = nullptr;

namespace {

const char* const PortSection = "PortSettings";
const char* const PlaybackSection = "PlaybackOptions";
const char* const DevicesSection = "Devices";

// Port 3 gives "COM3". Reading, saving and removing a mapping all build the key here, so they meet
// the same entry.
std::string DeviceKey(int32_t portNbr)
{
    return "COM" + IntToStr(portNbr);
}

// Fixed-point text of the delay: 1.5 -> "1.50" (or "1,50").
const int DelayPrecision = 8;
const int DelayDecimals = 2;

// A real number as the settings file holds it: the user's decimal separator,
// or the other usual one ('.' or ','), so that a file written under another
// locale still loads. False for a malformed text or one beyond a double.
bool ReadReal(const std::string& text, double& value)
{
    long double number = 0;
    const char separator = DecimalSeparator();
    // The user's separator is tried first. Where that is a comma, "1,5" passes at once and "1.5"
    // on the second try; with any other separator the second try uses the comma.
    if (!TryStrToFloat(text, number, separator) && !TryStrToFloat(text, number, separator == ',' ? '.' : ','))
        return false;
    // A long double can be wider than a double, and converting a number beyond DBL_MAX would be
    // undefined, so the range is checked first.
    if (std::fabs(number) > static_cast<long double>(DBL_MAX)) return false;
    value = static_cast<double>(number);
    return true;
}

}  // namespace

std::string DefaultSettingsPath()
{
    return ExeFolder() + "wirescribe.ini";
}

void CreateSettingsIni(const std::string& path)
{
    // Deleting null is allowed, so the first call needs no special case; a later call swaps in the
    // new file.
    delete SettingsIni;
    SettingsIni = new TIniFile(path);
}

void FreeSettingsIni()
{
    delete SettingsIni;
    // Back to null, so that later loads give defaults instead of using a deleted object, and a
    // second call does nothing.
    SettingsIni = nullptr;
}

std::string SettingsFileTooLargeText()
{
    if (SettingsIni == nullptr || !SettingsIni->TooLarge()) return {};
    return "Settings file " + SettingsIni->FileName() + " is far larger than any settings file (over "
           + UIntToStr(TIniFile::MaxFileBytes) + " bytes): not read";
}

void LoadPortSettings(TPortSettings& settings)
{
    if (SettingsIni == nullptr) {
        // The same values as the fallbacks in the reads below; change both together, or a missing
        // file and a missing key would give different settings.
        settings = TPortSettings{1, 9600, 0, 0, 0, 8};
        return;
    }
    // Each value is narrowed to its field's width: the field takes the low bits.
    settings.PortNbr = static_cast<uint16_t>(SettingsIni->ReadInteger(PortSection, "PortNbr", 1));
    settings.BitRate = static_cast<uint32_t>(SettingsIni->ReadInteger(PortSection, "BitRate", 9600));
    // For example, 256 in a one-byte field such as this becomes 0, and 70000 as PortNbr becomes
    // 4464.
    settings.Parity = static_cast<uint8_t>(SettingsIni->ReadInteger(PortSection, "Parity", 0));
    settings.StopBits = static_cast<uint8_t>(SettingsIni->ReadInteger(PortSection, "StopBits", 0));
    settings.FlowCntl = static_cast<uint8_t>(SettingsIni->ReadInteger(PortSection, "FlowCntl", 0));
    settings.DataLength = static_cast<uint16_t>(SettingsIni->ReadInteger(PortSection, "DataLength", 8));
}

void SavePortSettings(TPortSettings settings)
{
    if (SettingsIni == nullptr) return;
    SettingsIni->WriteInteger(PortSection, "PortNbr", settings.PortNbr);
    // The file holds signed numbers. A rate of 3000000000 is written as -1294967296, and the cast
    // back to uint32_t on loading restores it.
    SettingsIni->WriteInteger(PortSection, "BitRate", static_cast<int32_t>(settings.BitRate));
    SettingsIni->WriteInteger(PortSection, "Parity", settings.Parity);
    SettingsIni->WriteInteger(PortSection, "StopBits", settings.StopBits);
    SettingsIni->WriteInteger(PortSection, "FlowCntl", settings.FlowCntl);
    SettingsIni->WriteInteger(PortSection, "DataLength", settings.DataLength);
}

void LoadPlaybackOptions(TPlaybackOptions& options)
{
    if (SettingsIni == nullptr) {
        options = TPlaybackOptions{0, 0, 0, 0.0};
        return;
    }
    // Fields are stored as they are read: when a conversion raises, the
    // fields before it keep their new values and the rest their old ones.
    options.PlaybackType = static_cast<uint8_t>(SettingsIni->ReadInteger(PlaybackSection, "PlaybackType", 0));
    options.CharCount = static_cast<uint32_t>(SettingsIni->ReadInteger(PlaybackSection, "CharCount", 0));

    const std::string specialChar = SettingsIni->ReadString(PlaybackSection, "SpecialChar", "0");
    options.SpecialChar = static_cast<uint8_t>(StrToInt("$" + specialChar));

    if (!SettingsIni->ValueExists(PlaybackSection, "DelayInSecs")) {
        options.DelayInSecs = 0.0;
    } else {
        const std::string delayText = SettingsIni->ReadString(PlaybackSection, "DelayInSecs", "");
        double delay = 0.0;
        if (!ReadReal(delayText, delay)) throw EConvertError("'" + delayText + "' is not a valid floating point value");
        options.DelayInSecs = delay;
    }

    // The replay's keys: each malformed one takes its default and the first
    // one's error is raised once all are read, so that the record is whole.
    std::string problem;
    const auto note = [&problem](const std::string& message) {
        if (problem.empty()) problem = message;
    };
    const auto readSeconds = [&](const char* key, double min, double max, const std::string& range, double& field,
                                 double fallback) {
        field = fallback;
        if (!SettingsIni->ValueExists(PlaybackSection, key)) return;
        const std::string text = SettingsIni->ReadString(PlaybackSection, key, "");
        double value = 0.0;
        if (!ReadReal(text, value))
            note("'" + text + "' is not a valid floating point value");
        else if (!(value >= min && value <= max))
            note("'" + text + "' is not a valid " + key + " (" + range + ")");
        else
            field = value;
    };
    readSeconds("Speed", MinSpeed, MaxSpeed, "0.01 to 100", options.Speed, 1.0);
    readSeconds("MaxGap", 0.0, DBL_MAX, "seconds, 0 or more", options.MaxGap, 0.0);
    options.Loop = 1;
    if (SettingsIni->ValueExists(PlaybackSection, "Loop")) {
        const std::string text = SettingsIni->ReadString(PlaybackSection, "Loop", "");
        int32_t loop = 0;
        if (!TryStrToInt(text, loop))
            note("'" + text + "' is not a valid integer value");
        else if (loop < 0)
            note("'" + text + "' is not a valid Loop (0 or more; 0 until cancelled)");
        else
            options.Loop = static_cast<uint32_t>(loop);
    }
    readSeconds("StartAt", 0.0, DBL_MAX, "seconds, 0 or more", options.StartAt, 0.0);
    if (!problem.empty()) throw EReplayOptionError(problem);
}

void SavePlaybackOptions(TPlaybackOptions options)
{
    if (SettingsIni == nullptr) return;
    SettingsIni->WriteInteger(PlaybackSection, "PlaybackType", options.PlaybackType);
    SettingsIni->WriteInteger(PlaybackSection, "CharCount", static_cast<int32_t>(options.CharCount));
    // Two hex digits, to match the "$" that LoadPlaybackOptions puts in front: 10 is saved as
    // "0A".
    SettingsIni->WriteString(PlaybackSection, "SpecialChar", IntToHex(options.SpecialChar, 2));
    SettingsIni->WriteString(PlaybackSection, "DelayInSecs",
                             FloatToStrFixed(options.DelayInSecs, DelayPrecision, DelayDecimals));
    // The replay's keys only once they are used, so that a file of someone
    // who never changed them keeps its four keys.
    const TPlaybackOptions defaults;
    // A key already in the file is written even at its default. Otherwise, after Speed goes from 2
    // back to 1, the old 2 would stay in the file and return at the next load.
    const auto used = [&](const char* key, bool atDefault) {
        return !atDefault || SettingsIni->ValueExists(PlaybackSection, key);
    };
    if (used("Speed", options.Speed == defaults.Speed))
        SettingsIni->WriteString(PlaybackSection, "Speed", ReplayValueText(options.Speed, DecimalSeparator()));
    if (used("MaxGap", options.MaxGap == defaults.MaxGap))
        SettingsIni->WriteString(PlaybackSection, "MaxGap", ReplayValueText(options.MaxGap, DecimalSeparator()));
    if (used("Loop", options.Loop == defaults.Loop))
        SettingsIni->WriteInteger(PlaybackSection, "Loop", static_cast<int32_t>(options.Loop));
    if (used("StartAt", options.StartAt == defaults.StartAt))
        SettingsIni->WriteString(PlaybackSection, "StartAt", ReplayValueText(options.StartAt, DecimalSeparator()));
}

// Gives up to six decimals without trailing zeros: 1.5 goes from "1.500000" to "1.5", and 2 from
// "2.000000" through "2." to "2". The zeros are cut only when a separator is present, or 100 could
// shrink to "1".
std::string ReplayValueText(double value, char separator)
{
    std::string text = FloatToStrFixed(value, 18, 6, separator);
    // Only a fixed-point text has decimals to drop ("1.5E20" keeps its form).
    if (text.find('E') == std::string::npos && text.find(separator) != std::string::npos) {
        while (!text.empty() && text.back() == '0') text.pop_back();
        if (!text.empty() && text.back() == separator) text.pop_back();
    }
    return text;
}

// An empty text stands for both no settings file and no entry for this port.
std::string MappedDevicePath(int32_t portNbr)
{
    if (SettingsIni == nullptr) return std::string();
    return SettingsIni->ReadString(DevicesSection, DeviceKey(portNbr), "");
}

std::vector<TDeviceMapping> ReadDeviceMappings()
{
    std::vector<TDeviceMapping> mappings;
    // Asks for each possible port number instead of listing the section's keys, so the result is
    // in ascending order and entries outside 1 to MaxPortNbr are left out. An entry with an empty
    // path counts as no mapping.
    for (int32_t port = 1; port <= MaxPortNbr; ++port) {
        std::string path = MappedDevicePath(port);
        if (!path.empty()) mappings.push_back({port, std::move(path)});
    }
    return mappings;
}

// Replaces an earlier path for the port. Saving an empty path reads back as no mapping, though the
// key stays; RemoveDeviceMapping takes the key out.
void SaveDeviceMapping(int32_t portNbr, const std::string& path)
{
    if (SettingsIni == nullptr) return;
    SettingsIni->WriteString(DevicesSection, DeviceKey(portNbr), path);
}

void RemoveDeviceMapping(int32_t portNbr)
{
    if (SettingsIni == nullptr) return;
    SettingsIni->DeleteKey(DevicesSection, DeviceKey(portNbr));
}

namespace {

const char* const RecordSection = "RecordOptions";

}  // namespace

void LoadRecordOptions(TRecordOptions& options)
{
    // Reset before the null check, so that without a file the caller gets defaults and not what
    // the record held before.
    options = TRecordOptions();
    if (SettingsIni == nullptr) return;
    // Any number other than 0 counts as on; SaveRecordOptions writes just 0 or 1.
    options.Resume = SettingsIni->ReadInteger(RecordSection, "Resume", 0) != 0;
    options.ResumeTimeout = static_cast<uint32_t>(SettingsIni->ReadInteger(RecordSection, "ResumeTimeout", 0));
    options.SplitBytes = static_cast<uint32_t>(SettingsIni->ReadInteger(RecordSection, "SplitBytes", 0));
    options.SplitSeconds = static_cast<uint32_t>(SettingsIni->ReadInteger(RecordSection, "SplitSeconds", 0));
}

void SaveRecordOptions(TRecordOptions options)
{
    if (SettingsIni == nullptr) return;
    // Values the file cannot hold (a part of 4 GiB or more) are kept at the
    // largest it can.
    const auto stored = [](uint64_t value) {
        // 5 GiB (5368709120) is cut to 4294967295 and stored as -1, which LoadRecordOptions casts
        // back to 4294967295. 3 GiB fits in 32 bits, so it is stored as -1073741824 and comes back
        // exact.
        return static_cast<int32_t>(static_cast<uint32_t>(std::min<uint64_t>(value, UINT32_MAX)));
    };
    SettingsIni->WriteInteger(RecordSection, "Resume", options.Resume ? 1 : 0);
    SettingsIni->WriteInteger(RecordSection, "ResumeTimeout", stored(options.ResumeTimeout));
    SettingsIni->WriteInteger(RecordSection, "SplitBytes", stored(options.SplitBytes));
    SettingsIni->WriteInteger(RecordSection, "SplitSeconds", stored(options.SplitSeconds));
}
