#pragma once
// The command line of wirescribe-cli, read into a plain record. Nothing here
// touches a file or a device: RunCli (cli/Run.h) acts on the record.

#include "recordings/Checks.h"
#include "recordings/Framing.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

enum class TCliCommand {
    Transfer,  // record, play, or both at once on one port
    Ports,  // list the serial devices and the port numbers that open them
    Dump,  // show a recording chunk by chunk, with when each arrived
    Tap,  // forward and record both sides of a link (cli/Tap.h)
    Help,
    Version,
};

// How a dump shows times: seconds from the start (as "As Recorded" plays
// them), the wall clock in UTC, or seconds since the row before.
enum class TDumpTime { Relative, Absolute, Delta };
enum class TDumpFormat { Text, Csv, Json, Pcapng };

// Where a dump's slice begins or ends: seconds from the start, or a byte offset.
struct TDumpPoint {
    bool IsOffset = false;
    int64_t Value = 0;  // microseconds, or bytes

    bool operator==(const TDumpPoint&) const = default;
};

// The longest pause (--delay, DelayInSecs) a run takes: about 31 years, well
// within what the pause's time left is counted in.
inline constexpr double MaxDelaySecs = 1e9;

struct TCliOptions {
    TCliCommand Command = TCliCommand::Transfer;
    std::string RecordFile;  // empty: no recording
    std::string PlayFile;  // empty: no playback

    // The settings file to read instead of wirescribe.ini beside the program.
    std::string SettingsPath;

    // The port for this run only; unset fields come from the settings file.
    std::optional<uint16_t> PortNbr;
    std::string DevicePath;  // opened directly, whatever the port number maps to
    std::optional<uint32_t> BitRate;
    std::optional<uint8_t> Parity;  // codes of TPortSettings
    std::optional<uint8_t> StopBits;
    std::optional<uint16_t> DataBits;
    std::optional<uint8_t> FlowCntl;

    // The pacing for this run only; codes of TPlaybackOptions.
    std::optional<uint8_t> PlaybackType;
    std::optional<uint32_t> CharCount;
    std::optional<uint8_t> SpecialChar;
    std::optional<double> DelaySecs;
    // The replay's controls for this run, with the pacing "recorded" only.
    std::optional<double> Speed;
    std::optional<double> MaxGapSecs;
    std::optional<uint32_t> Loop;  // 0: until cancelled
    std::optional<double> StartAtSecs;
    // --pace turns: FILE, one stream of a tap recording, answers a host
    // program on the port (cli/Turns.h); PlaybackType is then unset and
    // GapMicros, when given, is the silence that ends a request.
    bool Turns = false;

    // When a recording ends by itself (else at Ctrl+C or SIGTERM).
    std::optional<double> Seconds;
    std::optional<uint64_t> Bytes;

    // dump FILE: the file, how times are shown, the gap that joins chunks
    // into frames (microseconds), the slice [From, To), the output's form.
    std::string DumpFile;
    TDumpTime DumpTime = TDumpTime::Relative;
    std::optional<int64_t> GapMicros;
    std::optional<TDumpPoint> From;
    std::optional<TDumpPoint> To;
    TDumpFormat DumpFormat = TDumpFormat::Text;
    // Messages: the rule that cuts frames (--frame), the check each ends in
    // (--check), the protocol read from each (--decode modbus-rtu).
    std::optional<TFrameSetting> Frame;
    std::optional<TCheckSetting> Check;
    bool DecodeModbus = false;
    std::string DumpOutput;  // -o FILE; empty: standard output
    std::string DumpStream;  // --stream NAME: a tap recording's one stream; empty: all
    // tap NAME: the recording's name and its mode's ports (cli/Tap.h):
    // --pty LINK (the proxy, its device the run's port), --bridge PORT
    // twice, or --listen [STREAM=]PORT two or more times.
    std::string TapName;
    std::string TapPty;
    std::vector<std::string> TapBridge;
    std::vector<std::string> TapListen;
    // How the recording meets the real world for this run only; unset
    // fields come from the settings file's [RecordOptions].
    std::optional<bool> Resume;  // --resume (also set by --resume-timeout)
    std::optional<uint32_t> ResumeTimeout;  // seconds; 0 = no limit
    std::optional<uint64_t> SplitBytes;  // 0 = never
    std::optional<uint32_t> SplitSeconds;  // 0 = never

    bool operator==(const TCliOptions&) const = default;
};

struct TCliParse {
    bool Ok = false;
    TCliOptions Options;
    std::string Error;  // one line, without the program's name, when not Ok; what it
        // quotes of the arguments shows control characters as \xNN
};

// Reads `args` (the arguments after the program's name) in the GNU form:
// long options as "--opt value" or "--opt=value" (unique abbreviations
// too), options and operands in any order, "--" ends the options.
//   record FILE | play FILE | ports | dump FILE | tap NAME   (the command words)
//   --record FILE --play FILE         (both at once: the loopback)
TCliParse ParseCliOptions(const std::vector<std::string>& args);

// The one line shown after a usage error.
std::string UsageHint();
// What --help shows (cli/Help.cpp: the table that also makes the manual page).
std::string HelpText();
// Every long option the parser takes, as typed: "--port", ...
std::vector<std::string> CliLongOptionNames();
// What --version shows.
std::string VersionText();
