// wirescribe-cli's option parser on any command line. The input is the
// arguments, each ended by a NUL byte (a last one without). Properties:
// - it never raises, and the same line gives the same answer twice
//   (getopt_long keeps state between calls);
// - a refusal is one line of text;
// - an accepted line keeps every rule of the options: a command with what
//   it needs and nothing it does not take, values within their ranges;
// - the options written back as a canonical command line parse to the very
//   same options.

#include "cli/Options.h"
#include "fuzz/FuzzCheck.h"
#include "rtl/Hex.h"
#include "settings/LoggerTypes.h"

#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

std::string Story(const std::vector<std::string>& args)
{
    std::string story;
    for (const std::string& arg : args) story += " " + Shown(arg);
    return story;
}

// A double as text that the option reads back as exactly that double: 21
// significant digits are enough for the long double the rule converts at.
// Digits with a fraction and no exponent, as every number option takes
// them: the shortest such text that reads back as `value`.
std::string Exact(double value)
{
    char text[1100];
    const auto [end, ec] = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed);
    return ec == std::errc() ? std::string(text, end) : std::string("?");
}

std::string HexByte(uint8_t value)
{
    return std::string{UpperHexDigits[value >> 4], UpperHexDigits[value & 0xF]};
}

// `value` / 10^decimals with exactly that many decimals: "1.500".
std::string Decimal(int64_t value, int decimals)
{
    int64_t unit = 1;
    for (int i = 0; i < decimals; ++i) unit *= 10;
    const std::string fraction = std::to_string(value % unit);
    return std::to_string(value / unit) + "." + std::string(static_cast<size_t>(decimals) - fraction.size(), '0')
           + fraction;
}

std::string Point(const TDumpPoint& point)
{
    return point.IsOffset ? "@" + std::to_string(point.Value) : Decimal(point.Value, 6);
}

// A frame rule as --frame takes it.
std::string FrameText(const TFrameSetting& setting)
{
    switch (setting.Rule) {
    case TFrameRule::Gap:
        return setting.GapChars > 0 ? "gap:" + Exact(setting.GapChars) + "c" : "gap:" + Decimal(setting.GapMicros, 3);
    case TFrameRule::Delimiter: {
        std::string hex;
        for (const char c : setting.Delimiter) hex += HexByte(static_cast<uint8_t>(c));
        return "delim:" + hex + (setting.KeepDelimiter ? ":keep" : "");
    }
    case TFrameRule::Length: return "len:" + std::to_string(setting.Length);
    case TFrameRule::Slip: return "slip";
    case TFrameRule::Cobs: return "cobs";
    }
    return {};
}

// The options as a command line in one fixed form: "--name=value" for each
// option given, the pacing words in the order that leaves the same type,
// count and special byte behind.
std::vector<std::string> Canonical(const TCliOptions& o)
{
    std::vector<std::string> args;
    if (o.Command == TCliCommand::Ports) args.push_back("ports");
    if (!o.RecordFile.empty()) args.push_back("--record=" + o.RecordFile);
    if (!o.PlayFile.empty()) args.push_back("--play=" + o.PlayFile);
    if (!o.SettingsPath.empty()) args.push_back("--settings=" + o.SettingsPath);
    if (o.PortNbr) args.push_back("--port=" + std::to_string(*o.PortNbr));
    if (!o.DevicePath.empty()) args.push_back("--device=" + o.DevicePath);
    if (o.BitRate) args.push_back("--bit-rate=" + std::to_string(*o.BitRate));
    if (o.Parity)
        args.push_back(std::string("--parity=") + (*o.Parity == 1 ? "odd" : *o.Parity == 2 ? "even" : "none"));
    if (o.StopBits)
        args.push_back(std::string("--stop-bits=") + (*o.StopBits == 1 ? "1.5" : *o.StopBits == 2 ? "2" : "1"));
    if (o.DataBits) args.push_back("--data-bits=" + std::to_string(*o.DataBits));
    if (o.FlowCntl)
        args.push_back(std::string("--flow=") + (*o.FlowCntl == 1 ? "rtscts" : *o.FlowCntl == 2 ? "xonxoff" : "none"));
    // The last --pace sets the type; count and special byte stay from
    // earlier ones.
    const std::string count = o.CharCount ? "--pace=count:" + std::to_string(*o.CharCount) : "";
    const std::string special = o.SpecialChar ? "--pace=char:" + HexByte(*o.SpecialChar) : "";
    if (o.PlaybackType) {
        const uint8_t type = *o.PlaybackType;
        if (type == 1) {
            if (!special.empty()) args.push_back(special);
            args.push_back(count);
        } else if (type == 2) {
            if (!count.empty()) args.push_back(count);
            args.push_back(special);
        } else {
            if (!count.empty()) args.push_back(count);
            if (!special.empty()) args.push_back(special);
            args.push_back(type == 3 ? "--pace=recorded" : "--pace=none");
        }
    }
    // A turn-taking replay has no type: --pace turns comes last.
    if (o.Turns) {
        if (!count.empty()) args.push_back(count);
        if (!special.empty()) args.push_back(special);
        args.push_back("--pace=turns");
    }
    if (o.DelaySecs) args.push_back("--delay=" + Exact(*o.DelaySecs));
    if (o.Speed) args.push_back("--speed=" + Exact(*o.Speed));
    if (o.MaxGapSecs) args.push_back("--max-gap=" + Exact(*o.MaxGapSecs));
    if (o.Loop) args.push_back("--loop=" + std::to_string(*o.Loop));
    if (o.StartAtSecs) args.push_back("--start-at=" + Exact(*o.StartAtSecs));
    if (o.Seconds) args.push_back("--seconds=" + Exact(*o.Seconds));
    if (o.Bytes) args.push_back("--bytes=" + std::to_string(*o.Bytes));
    // --resume-timeout turns resuming on too.
    if (o.ResumeTimeout)
        args.push_back("--resume-timeout=" + std::to_string(*o.ResumeTimeout));
    else if (o.Resume)
        args.push_back("--resume");
    if (o.SplitBytes) args.push_back("--split-bytes=" + std::to_string(*o.SplitBytes));
    if (o.SplitSeconds) args.push_back("--split-every=" + std::to_string(*o.SplitSeconds));
    if (o.DumpTime != TDumpTime::Relative)
        args.push_back(std::string("--time=") + (o.DumpTime == TDumpTime::Absolute ? "abs" : "delta"));
    if (o.GapMicros) args.push_back("--gap=" + Decimal(*o.GapMicros, 3));
    if (o.From) args.push_back("--from=" + Point(*o.From));
    if (o.To) args.push_back("--to=" + Point(*o.To));
    if (o.DumpFormat != TDumpFormat::Text)
        args.push_back(std::string("--format=")
                       + (o.DumpFormat == TDumpFormat::Csv    ? "csv"
                          : o.DumpFormat == TDumpFormat::Json ? "json"
                                                              : "pcapng"));
    if (!o.DumpOutput.empty()) args.push_back("--output=" + o.DumpOutput);
    if (o.Frame) args.push_back("--frame=" + FrameText(*o.Frame));
    if (o.Check) {
        std::string check = "--check=" + CheckName(o.Check->Kind);
        if (CheckWidth(o.Check->Kind) == 2) check += o.Check->LowFirst ? ":le" : ":be";
        args.push_back(check);
    }
    if (o.DecodeModbus) args.push_back("--decode=modbus-rtu");
    if (!o.DumpStream.empty()) args.push_back("--stream=" + o.DumpStream);
    if (!o.TapPty.empty()) args.push_back("--pty=" + o.TapPty);
    for (const std::string& port : o.TapBridge) args.push_back("--bridge=" + port);
    for (const std::string& port : o.TapListen) args.push_back("--listen=" + port);
    if (o.Command == TCliCommand::Tap) {
        args.push_back("--");
        args.push_back("tap");
        args.push_back(o.TapName);
    }
    // The file after "--", so that a name beginning with '-' stays a name.
    if (o.Command == TCliCommand::Dump) {
        args.push_back("--");
        args.push_back("dump");
        args.push_back(o.DumpFile);
    }
    return args;
}

void CheckRules(const TCliOptions& o, const std::string& story)
{
    if (o.Command == TCliCommand::Help || o.Command == TCliCommand::Version) {
        TCliOptions plain;
        plain.Command = o.Command;
        FUZZ_CHECK(o == plain, "help or version with other options:" + story);
        return;
    }
    const bool transfer = !o.RecordFile.empty() || !o.PlayFile.empty();
    const bool portOptions =
        o.PortNbr || !o.DevicePath.empty() || o.BitRate || o.Parity || o.StopBits || o.DataBits || o.FlowCntl;
    const bool replay = o.Speed || o.MaxGapSecs || o.Loop || o.StartAtSecs;
    const bool recordOptions = o.Resume || o.ResumeTimeout || o.SplitBytes || o.SplitSeconds;
    // --gap is also a turn-taking replay's.
    const bool dumpOptions = o.DumpTime != TDumpTime::Relative || (o.GapMicros && !o.Turns) || o.From || o.To
                             || o.DumpFormat != TDumpFormat::Text;
    const bool others = transfer || portOptions || o.PlaybackType || o.DelaySecs || replay || o.Seconds || o.Bytes
                        || recordOptions || o.Turns;
    if (o.Command == TCliCommand::Ports) {
        FUZZ_CHECK(!others && !dumpOptions, "ports with more than --settings:" + story);
        return;
    }
    const bool tapOptions = !o.TapPty.empty() || !o.TapBridge.empty() || !o.TapListen.empty();
    if (o.Command == TCliCommand::Tap) {
        FUZZ_CHECK(!transfer && !dumpOptions && !o.SplitBytes && !o.SplitSeconds && !o.PlaybackType && !o.DelaySecs
                       && !replay,
                   "tap with another command's options:" + story);
        const int modes = (o.TapPty.empty() ? 0 : 1) + (o.TapBridge.empty() ? 0 : 1) + (o.TapListen.empty() ? 0 : 1);
        FUZZ_CHECK(modes == 1, "tap without one mode:" + story);
        FUZZ_CHECK(o.TapBridge.empty() || o.TapBridge.size() == 2, "a bridge of other than two ports:" + story);
        FUZZ_CHECK(o.TapListen.empty() || o.TapListen.size() >= 2, "listen to fewer than two ports:" + story);
        FUZZ_CHECK(!o.TapName.empty(), "tap without a name:" + story);
        return;
    }
    FUZZ_CHECK(!tapOptions, "a tap's options without tap:" + story);
    if (o.Command == TCliCommand::Dump) {
        FUZZ_CHECK(!others && o.SettingsPath.empty(), "dump with a transfer's options:" + story);
        FUZZ_CHECK(!(o.From && o.To && o.From->IsOffset == o.To->IsOffset && o.From->Value > o.To->Value),
                   "--from after --to:" + story);
        return;
    }
    FUZZ_CHECK(!dumpOptions, "a dump's options without dump:" + story);
    FUZZ_CHECK(!replay || (o.PlaybackType && *o.PlaybackType == 3), "replay controls without --pace recorded:" + story);
    FUZZ_CHECK(!recordOptions || !o.RecordFile.empty(), "record options without a recording:" + story);
    FUZZ_CHECK(!o.Speed || (*o.Speed >= MinSpeed && *o.Speed <= MaxSpeed), "speed:" + story);
    FUZZ_CHECK(o.Command == TCliCommand::Transfer, "an unknown command:" + story);
    FUZZ_CHECK(transfer, "a transfer with no file:" + story);
    FUZZ_CHECK(!(o.PortNbr && !o.DevicePath.empty()), "--port and --device:" + story);
    FUZZ_CHECK(!(o.PlaybackType || o.DelaySecs || o.Turns) || !o.PlayFile.empty(),
               "pacing without a playback:" + story);
    FUZZ_CHECK(!(o.Seconds || o.Bytes) || !o.RecordFile.empty(), "an end without a recording:" + story);
    FUZZ_CHECK(!o.PortNbr || *o.PortNbr >= 1, "port 0:" + story);
    FUZZ_CHECK(!o.BitRate || *o.BitRate >= 1, "bit rate 0:" + story);
    FUZZ_CHECK(!o.DataBits || (*o.DataBits >= 5 && *o.DataBits <= 8), "data bits:" + story);
    FUZZ_CHECK(!o.Parity || *o.Parity <= 2, "parity:" + story);
    FUZZ_CHECK(!o.StopBits || *o.StopBits <= 2, "stop bits:" + story);
    FUZZ_CHECK(!o.FlowCntl || *o.FlowCntl <= 2, "flow:" + story);
    FUZZ_CHECK(!o.PlaybackType || *o.PlaybackType <= 3, "pacing type:" + story);
    FUZZ_CHECK(!o.CharCount || *o.CharCount >= 1, "a count of 0:" + story);
    FUZZ_CHECK(!o.CharCount || o.PlaybackType || o.Turns, "a count without a pacing:" + story);
    FUZZ_CHECK(!o.SpecialChar || o.PlaybackType || o.Turns, "a special byte without a pacing:" + story);
    FUZZ_CHECK(!(o.Turns && o.PlaybackType), "turns and a pacing type at once:" + story);
    FUZZ_CHECK(!o.Turns || (!o.PlayFile.empty() && o.RecordFile.empty() && !o.DelaySecs && !replay),
               "turns without a playback alone, or with --delay or replay controls:" + story);
    FUZZ_CHECK(!o.DelaySecs || (std::isfinite(*o.DelaySecs) && *o.DelaySecs >= 0), "delay:" + story);
    FUZZ_CHECK(!o.Seconds || (std::isfinite(*o.Seconds) && *o.Seconds > 0), "seconds:" + story);
    FUZZ_CHECK(!o.Bytes || *o.Bytes >= 1, "bytes 0:" + story);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<std::string> args;
    std::string current;
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == 0) {
            args.push_back(current);
            current.clear();
        } else {
            current += static_cast<char>(data[i]);
        }
    }
    if (!current.empty()) args.push_back(current);
    if (args.size() > 64) return 0;
    const std::string story = Story(args);

    TCliParse first;
    TCliParse second;
    try {
        first = ParseCliOptions(args);
        second = ParseCliOptions(args);
    } catch (const std::exception& error) {
        FUZZ_CHECK(false, std::string("raised ") + error.what() + ":" + story);
    }
    FUZZ_CHECK(first.Ok == second.Ok && first.Error == second.Error && first.Options == second.Options,
               "two readings differ:" + story);
    if (!first.Ok) {
        FUZZ_CHECK(!first.Error.empty() && first.Error.find('\n') == std::string::npos,
                   "refusal " + Shown(first.Error) + ":" + story);
        return 0;
    }
    FUZZ_CHECK(first.Error.empty(), "accepted with an error:" + story);
    CheckRules(first.Options, story);
    if (first.Options.Command == TCliCommand::Help || first.Options.Command == TCliCommand::Version) return 0;

    const std::vector<std::string> canonical = Canonical(first.Options);
    const TCliParse again = ParseCliOptions(canonical);
    FUZZ_CHECK(again.Ok, "the canonical line" + Story(canonical) + " is refused (" + again.Error + "):" + story);
    FUZZ_CHECK(again.Options == first.Options, "the canonical line" + Story(canonical) + " reads otherwise:" + story);
    return 0;
}
