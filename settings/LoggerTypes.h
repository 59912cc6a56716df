#pragma once
// The program's two settings records and their store, the INI file
// "wirescribe.ini" beside the executable.

#include "rtl/IniFile.h"
#include "rtl/SysUtils.h"

#include <cstdint>
#include <string>
#include <vector>

struct TPortSettings {
    uint16_t PortNbr = 1;
    uint32_t BitRate = 9600;
    uint8_t Parity = 0;  // 0 none, 1 odd, 2 even
    uint8_t StopBits = 0;  // 0 one, 1 one and a half, 2 two
    uint8_t FlowCntl = 0;  // 0 none, 1 hardware handshake, 2 XON/XOFF
    uint16_t DataLength = 8;
};

struct TPlaybackOptions {
    uint8_t PlaybackType = 0;  // 0 none, 1 after a byte count, 2 after the special byte, 3 as recorded
    uint32_t CharCount = 0;
    uint8_t SpecialChar = 0;
    double DelayInSecs = 0.0;
    // As recorded only: the replay's speed factor (MinSpeed to MaxSpeed), the
    // longest gap replayed in seconds (0: no cap), the rounds (0: until
    // cancelled) and the recorded second to start at.
    double Speed = 1.0;
    double MaxGap = 0.0;
    uint32_t Loop = 1;
    double StartAt = 0.0;
};

// The range of TPlaybackOptions::Speed.
constexpr double MinSpeed = 0.01;
constexpr double MaxSpeed = 100.0;

// A malformed or out-of-range Speed, MaxGap, Loop or StartAt in the settings
// file. LoadPlaybackOptions raises it once every field is loaded, the
// malformed one at its default: unlike the other keys' errors, the record is
// complete and can be used.
class EReplayOptionError : public EConvertError {
public:
    using EConvertError::EConvertError;
};

// The one store; none before CreateSettingsIni and after FreeSettingsIni.
extern TIniFile* SettingsIni;

// ExeFolder() + "wirescribe.ini".
std::string DefaultSettingsPath();
// Creates the store bound to `path` (touches no file). Called once at start-up,
// before any window exists; tests bind it to a file of their own.
void CreateSettingsIni(const std::string& path);
void FreeSettingsIni();
// Why the store's file is not read: "Settings file PATH is far larger than
// any settings file (over 16777216 bytes): not read", when it holds more than
// TIniFile::MaxFileBytes (every key then reads as missing and no save
// changes it); empty text otherwise.
std::string SettingsFileTooLargeText();

void LoadPortSettings(TPortSettings& settings);  // never raises
void SavePortSettings(TPortSettings settings);  // raises EIniFileException
void LoadPlaybackOptions(TPlaybackOptions& options);  // raises EConvertError, EReplayOptionError
void SavePlaybackOptions(TPlaybackOptions options);  // raises EIniFileException

// A replay setting as the settings file and the dialog show it: fixed-point
// with at most six decimals, trailing zeros dropped ("1", "0.5", "2.25"),
// with `separator` as the decimal separator.
std::string ReplayValueText(double value, char separator);

// The device path that section [Devices], key "COM<n>", maps port n to, or
// empty text when the port is not mapped (or there is no store).
std::string MappedDevicePath(int32_t portNbr);

// The port numbers the window offers, 1 to this.
constexpr int32_t MaxPortNbr = 10;

// One line of section [Devices]: port `PortNbr` opens `Path`.
struct TDeviceMapping {
    int32_t PortNbr = 0;
    std::string Path;

    bool operator==(const TDeviceMapping&) const = default;
};

// The mappings of ports 1..MaxPortNbr, in port order; a key with an empty
// value maps nothing. Never raises.
std::vector<TDeviceMapping> ReadDeviceMappings();
// Writes key "COM<n>" = `path` into [Devices]; every other key and comment
// stays. Raises EIniFileException ("Unable to write to " + the file's path).
void SaveDeviceMapping(int32_t portNbr, const std::string& path);
// Removes key "COM<n>" from [Devices]; nothing is written when the port is
// not mapped. Raises EIniFileException.
void RemoveDeviceMapping(int32_t portNbr);

// How a recording meets the real world: section [RecordOptions]. Beyond the
// two written records; every key is optional and read with the same rules.
struct TRecordOptions {
    bool Resume = false;  // the device vanished: wait for it and record on
    uint32_t ResumeTimeout = 0;  // seconds to wait for it; 0 = no limit
    uint64_t SplitBytes = 0;  // a new part once a part holds this many bytes; 0 = never
    uint32_t SplitSeconds = 0;  // a new part once a part is this many seconds old; 0 = never

    bool operator==(const TRecordOptions&) const = default;
};

// Never raises: a missing or malformed value gives its default (Resume: any
// value but 0 is on; SplitBytes takes the integer's 32 bits, unsigned).
void LoadRecordOptions(TRecordOptions& options);
// Raises EIniFileException ("Unable to write to " + the file's path).
void SaveRecordOptions(TRecordOptions options);
