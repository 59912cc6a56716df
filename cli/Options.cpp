#include "cli/Options.h"

#include "cli/TapPorts.h"
#include "recordings/RecordTimes.h"
#include "recordings/TapTiming.h"
#include "rtl/Hex.h"
#include "rtl/SysUtils.h"
#include "settings/LoggerTypes.h"

#include <getopt.h>

#include <cmath>
#include <limits>

namespace {

// getopt_long's codes of the long options without a short form.
enum : int {
    optRecord = 256,
    optPlay,
    optSettings,
    optPort,
    optDevice,
    optBitRate,
    optParity,
    optStopBits,
    optDataBits,
    optFlow,
    optPace,
    optDelay,
    optSeconds,
    optBytes,
    optTime,
    optGap,
    optFrom,
    optTo,
    optFormat,
    optFrame,
    optCheck,
    optDecode,
    optResume,
    optResumeTimeout,
    optSplitBytes,
    optSplitEvery,
    optSpeed,
    optMaxGap,
    optLoop,
    optStartAt,
    optPty,
    optBridge,
    optListen,
    optStream,
};

const option LongOptions[] = {
    {"record", required_argument, nullptr, optRecord},
    {"play", required_argument, nullptr, optPlay},
    {"settings", required_argument, nullptr, optSettings},
    {"port", required_argument, nullptr, optPort},
    {"device", required_argument, nullptr, optDevice},
    {"bit-rate", required_argument, nullptr, optBitRate},
    {"parity", required_argument, nullptr, optParity},
    {"stop-bits", required_argument, nullptr, optStopBits},
    {"data-bits", required_argument, nullptr, optDataBits},
    {"flow", required_argument, nullptr, optFlow},
    {"pace", required_argument, nullptr, optPace},
    {"delay", required_argument, nullptr, optDelay},
    {"seconds", required_argument, nullptr, optSeconds},
    {"bytes", required_argument, nullptr, optBytes},
    {"time", required_argument, nullptr, optTime},
    {"gap", required_argument, nullptr, optGap},
    {"from", required_argument, nullptr, optFrom},
    {"to", required_argument, nullptr, optTo},
    {"format", required_argument, nullptr, optFormat},
    {"frame", required_argument, nullptr, optFrame},
    {"check", required_argument, nullptr, optCheck},
    {"decode", required_argument, nullptr, optDecode},
    {"output", required_argument, nullptr, 'o'},
    {"resume", no_argument, nullptr, optResume},
    {"resume-timeout", required_argument, nullptr, optResumeTimeout},
    {"split-bytes", required_argument, nullptr, optSplitBytes},
    {"split-every", required_argument, nullptr, optSplitEvery},
    {"speed", required_argument, nullptr, optSpeed},
    {"max-gap", required_argument, nullptr, optMaxGap},
    {"loop", required_argument, nullptr, optLoop},
    {"start-at", required_argument, nullptr, optStartAt},
    {"pty", required_argument, nullptr, optPty},
    {"bridge", required_argument, nullptr, optBridge},
    {"listen", required_argument, nullptr, optListen},
    {"stream", required_argument, nullptr, optStream},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, 'V'},
    {nullptr, 0, nullptr, 0},
};

// Leading ':': a missing value is told apart from an unknown option.
const char* const ShortOptions = ":hVo:";

// The table is searched first, so 'h' becomes "--help" and not "-h". An option typed as an
// abbreviation is also reported under its full name, because only its code reaches this function.
std::string OptionName(int code)
{
    for (const option* o = LongOptions; o->name != nullptr; ++o)
        if (o->val == code) return std::string("--") + o->name;
    // Reached only for a code without a row, which is then taken as a short option's character:
    // 'x' gives "-x".
    return std::string("-") + static_cast<char>(code);
}

// The options that take no value.
bool TakesNoValue(int code)
{
    // The search ends before the row of nulls, so an optopt of 0 matches nothing and yields false.
    for (const option* o = LongOptions; o->name != nullptr; ++o)
        if (o->val == code) return o->has_arg == no_argument;
    return false;
}

// An option getopt_long did not take: "--pa" may stand for several.
std::string UnknownLongOption(const std::string& given)
{
    std::string candidates;
    if (given.size() > 2 && given.rfind("--", 0) == 0)
        for (const option* o = LongOptions; o->name != nullptr; ++o)
            if (std::string(o->name).rfind(given.substr(2), 0) == 0)
                candidates += (candidates.empty() ? "" : ", ") + std::string("--") + o->name;
    if (candidates.find(',') != std::string::npos) return "ambiguous option '" + given + "' (" + candidates + ")";
    return "unknown option '" + given + "'";
}

// Decimal digits only (no sign, no blanks), at most `max`.
bool ParseUnsigned(const std::string& text, uint64_t max, uint64_t& value)
{
    // The largest 64-bit value, 18446744073709551615, has 20 digits. Leading zeros count towards
    // the limit too.
    if (text.empty() || text.size() > 20) return false;
    uint64_t result = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return false;
        const auto digit = static_cast<uint64_t>(c - '0');
        // Tested before multiplying, so `result` can never overflow, even with the 64-bit maximum
        // as limit. With max 65535 and "65536", the last step has result 6553 and digit 6: (65535
        // - 6) / 10 is 6552, so it is refused, while a last digit of 5 gives 6553 and passes. The
        // first half keeps max - digit from wrapping below zero, as with digit 9 and max 8.
        if (digit > max || result > (max - digit) / 10) return false;
        result = result * 10 + digit;
    }
    // Written only once the whole text has passed, so a refused text leaves the caller's variable
    // as it was.
    value = result;
    return true;
}

// The one syntax of a number with a fraction in every option (as --gap,
// --from and --to take it): digits with an optional fraction after "." or
// ",": "1.5", "1,5", "2", ".5". No sign, exponent or blanks.
bool PlainDecimal(const std::string& text)
{
    bool digits = false;
    bool separator = false;
    for (const char c : text) {
        if (c >= '0' && c <= '9')
            digits = true;
        else if ((c == '.' || c == ',') && !separator)
            separator = true;
        else
            return false;
    }
    return digits;
}

// A finite number of seconds; "1.5" or "1,5".
bool ParseSeconds(const std::string& text, double& value)
{
    if (!PlainDecimal(text)) return false;
    long double number = 0;
    if (!TryStrToFloat(text, number, '.') && !TryStrToFloat(text, number, ',')) return false;
    if (!std::isfinite(number) || std::fabs(number) > static_cast<long double>(std::numeric_limits<double>::max()))
        return false;
    value = static_cast<double>(number);
    return true;
}

bool ParseHexByte(const std::string& text, uint8_t& value)
{
    if (text.empty() || text.size() > 2) return false;
    unsigned result = 0;
    for (const char c : text) {
        const int digit = HexDigitValue(c);
        if (digit < 0) return false;
        result = result * 16 + static_cast<unsigned>(digit);
    }
    value = static_cast<uint8_t>(result);
    return true;
}

// One word of a list of choices, each with its code.
struct TChoice {
    const char* Word;
    uint8_t Code;
};

// N is deduced from the table, so a table can gain rows without a count to update. The comparison
// is exact, including case: "None" is not "none". On failure `code` keeps its value.
template <size_t N>
bool ParseChoice(const std::string& text, const TChoice (&choices)[N], uint8_t& code)
{
    for (const TChoice& choice : choices)
        if (text == choice.Word) {
            code = choice.Code;
            return true;
        }
    return false;
}

// Several words may share a code. TakeValue's error texts name only the main spellings, so a short
// form such as "e" works without being advertised.
const TChoice Parities[] = {{"none", 0}, {"n", 0}, {"odd", 1}, {"o", 1}, {"even", 2}, {"e", 2}};
// The code is not the number of stop bits: "1" is stored as 0 and "2" as 2. The words are compared
// as text, so "2.0" or "1,5" is refused.
const TChoice StopBitChoices[] = {{"1", 0}, {"1.5", 1}, {"2", 2}};
const TChoice Flows[] = {{"none", 0}, {"rtscts", 1}, {"hardware", 1}, {"xonxoff", 2}, {"software", 2}};

// Reads one option's value into `options`; the error line when it is bad.
std::string TakeValue(int code, const std::string& value, TCliOptions& options)
{
    const std::string name = OptionName(code);
    const auto bad = [&](const std::string& expected) {
        return "'" + value + "' is not " + expected + " (" + name + ")";
    };
    uint64_t number = 0;
    uint8_t choice = 0;
    switch (code) {
    case optRecord:
    case optPlay: {
        std::string& file = code == optRecord ? options.RecordFile : options.PlayFile;
        if (value.empty()) return name + " needs a file name";
        if (!file.empty()) return name + " is given twice";
        file = value;
        return {};
    }
    case optSettings:
        if (value.empty()) return name + " needs a file name";
        options.SettingsPath = value;
        return {};
    case optPort:
        if (!ParseUnsigned(value, 65535, number) || number == 0) return bad("a port number (1 to 65535)");
        options.PortNbr = static_cast<uint16_t>(number);
        return {};
    case optDevice:
        if (value.empty()) return name + " needs a device path";
        options.DevicePath = value;
        return {};
    case optBitRate:
        if (!ParseUnsigned(value, UINT32_MAX, number) || number == 0) return bad("a bit rate");
        options.BitRate = static_cast<uint32_t>(number);
        return {};
    case optParity:
        if (!ParseChoice(value, Parities, choice)) return bad("none, odd or even");
        options.Parity = choice;
        return {};
    case optStopBits:
        if (!ParseChoice(value, StopBitChoices, choice)) return bad("1, 1.5 or 2");
        options.StopBits = choice;
        return {};
    case optDataBits:
        if (!ParseUnsigned(value, 8, number) || number < 5) return bad("5, 6, 7 or 8");
        options.DataBits = static_cast<uint16_t>(number);
        return {};
    case optFlow:
        if (!ParseChoice(value, Flows, choice)) return bad("none, rtscts or xonxoff");
        options.FlowCntl = choice;
        return {};
    case optPace: {
        const std::string pacing = "none, count:K, char:HH, recorded or turns";
        // The last --pace chooses: turns is no type of the settings file's.
        const bool turns = options.Turns;
        options.Turns = false;
        if (value == "none")
            options.PlaybackType = 0;
        else if (value == "recorded")
            options.PlaybackType = 3;
        else if (value == "turns") {
            options.PlaybackType.reset();
            options.Turns = true;
        } else if (value.rfind("count:", 0) == 0) {
            // A count of 0 would end every playback at once without a word.
            if (!ParseUnsigned(value.substr(6), UINT32_MAX, number) || number == 0)
                return bad(pacing + ", K from 1 to 4294967295");
            options.PlaybackType = 1;
            options.CharCount = static_cast<uint32_t>(number);
        } else if (value.rfind("char:", 0) == 0) {
            if (!ParseHexByte(value.substr(5), choice)) return bad(pacing + ", HH one or two hexadecimal digits");
            options.PlaybackType = 2;
            options.SpecialChar = choice;
        } else {
            options.Turns = turns;
            return bad(pacing);
        }
        return {};
    }
    case optDelay: {
        double seconds = 0;
        if (!ParseSeconds(value, seconds) || seconds < 0 || seconds > MaxDelaySecs)
            return bad("a number of seconds from 0 to 1000000000");
        options.DelaySecs = seconds;
        return {};
    }
    case optSeconds: {
        double seconds = 0;
        if (!ParseSeconds(value, seconds) || seconds <= 0) return bad("a number of seconds above 0");
        options.Seconds = seconds;
        return {};
    }
    case optBytes:
        if (!ParseUnsigned(value, UINT64_MAX, number) || number == 0) return bad("a byte count above 0");
        options.Bytes = number;
        return {};
    case optTime:
        if (value == "rel")
            options.DumpTime = TDumpTime::Relative;
        else if (value == "abs")
            options.DumpTime = TDumpTime::Absolute;
        else if (value == "delta")
            options.DumpTime = TDumpTime::Delta;
        else
            return bad("abs, rel or delta");
        return {};
    case optGap: {
        int64_t micros = 0;
        if (!ParseGapMillis(value, micros)) return bad("a number of milliseconds, 0 or more");
        options.GapMicros = micros;
        return {};
    }
    case optFrom:
    case optTo: {
        TRecordPoint point;
        if (!ParseRecordPoint(value, point)) return bad("seconds from the start or @ and a byte offset");
        (code == optFrom ? options.From : options.To) = TDumpPoint{point.IsOffset, point.Value};
        return {};
    }
    case optFormat:
        if (value == "text")
            options.DumpFormat = TDumpFormat::Text;
        else if (value == "csv")
            options.DumpFormat = TDumpFormat::Csv;
        else if (value == "json")
            options.DumpFormat = TDumpFormat::Json;
        else if (value == "pcapng")
            options.DumpFormat = TDumpFormat::Pcapng;
        else
            return bad("text, csv, json or pcapng");
        return {};
    case 'o':
        if (value.empty()) return bad("a file name");
        options.DumpOutput = value;
        return {};
    case optFrame: {
        TFrameSetting setting;
        std::string error;
        if (!ParseFrameSetting(value, setting, error))
            return "'" + value + "' is no frame rule: " + error + " (" + name + ")";
        options.Frame = setting;
        return {};
    }
    case optCheck: {
        TCheckSetting setting;
        std::string error;
        if (!ParseCheckSetting(value, setting, error))
            return "'" + value + "' is no check: " + error + " (" + name + ")";
        options.Check = setting;
        return {};
    }
    case optDecode:
        if (value != "modbus-rtu") return bad("modbus-rtu");
        options.DecodeModbus = true;
        return {};
    case optResume: options.Resume = true; return {};
    case optResumeTimeout:
        if (!ParseUnsigned(value, UINT32_MAX, number)) return bad("a whole number of seconds (0: no limit)");
        options.Resume = true;
        options.ResumeTimeout = static_cast<uint32_t>(number);
        return {};
    case optSplitBytes:
        if (!ParseUnsigned(value, UINT64_MAX, number)) return bad("a byte count (0: never)");
        options.SplitBytes = number;
        return {};
    case optSplitEvery:
        if (!ParseUnsigned(value, UINT32_MAX, number)) return bad("a whole number of seconds (0: never)");
        options.SplitSeconds = static_cast<uint32_t>(number);
        return {};
    case optSpeed: {
        double speed = 0;
        if (!ParseSeconds(value, speed) || !(speed >= MinSpeed && speed <= MaxSpeed))
            return bad("a speed from 0.01 to 100");
        options.Speed = speed;
        return {};
    }
    case optMaxGap:
    case optStartAt: {
        double seconds = 0;
        if (!ParseSeconds(value, seconds) || seconds < 0) return bad("a number of seconds, 0 or more");
        (code == optMaxGap ? options.MaxGapSecs : options.StartAtSecs) = seconds;
        return {};
    }
    case optLoop:
        if (value == "forever") {
            options.Loop = 0;
            return {};
        }
        if (!ParseUnsigned(value, UINT32_MAX, number)) return bad("a number of rounds or forever");
        options.Loop = static_cast<uint32_t>(number);
        return {};
    case optStream:
        if (!ValidStreamName(value)) return bad("a stream name (1 to 16 letters, digits, - or _, a letter first)");
        options.DumpStream = value;
        return {};
    case optPty:
        if (value.empty()) return name + " needs the path of the link to make";
        if (!options.TapPty.empty()) return name + " is given twice";
        options.TapPty = value;
        return {};
    case optBridge:
    case optListen: {
        TTapPortSetting setting;
        std::string error;
        if (!ParseTapPortSetting(value, code == optListen, setting, error))
            return "'" + value + "' is no port: " + error + " (" + name + ")";
        (code == optBridge ? options.TapBridge : options.TapListen).push_back(value);
        return {};
    }
    default: return "unknown option " + name;
    }
}

// What the options and operands say together; the error line when they
// do not fit.
std::string Settle(const std::vector<std::string>& operands, TCliOptions& options)
{
    if (!operands.empty()) {
        const std::string& word = operands[0];
        const size_t files = operands.size() - 1;
        if (word == "ports") {
            if (files != 0) return "ports takes no file";
            options.Command = TCliCommand::Ports;
        } else if (word == "dump") {
            if (files != 1) return "dump takes one file";
            if (operands[1].empty()) return "dump needs a file name";
            options.Command = TCliCommand::Dump;
            options.DumpFile = operands[1];
        } else if (word == "tap") {
            if (files != 1) return "tap takes one recording name";
            if (operands[1].empty()) return "tap needs a recording name";
            options.Command = TCliCommand::Tap;
            options.TapName = operands[1];
        } else if (word == "record" || word == "play") {
            if (files != 1) return word + " takes one file";
            std::string& file = word == "record" ? options.RecordFile : options.PlayFile;
            if (!file.empty()) return "the " + word + " file is given twice";
            if (operands[1].empty()) return word + " needs a file name";
            file = operands[1];
        } else {
            return "unknown command '" + word + "'";
        }
    }

    const bool portOptions = options.PortNbr || !options.DevicePath.empty() || options.BitRate || options.Parity
                             || options.StopBits || options.DataBits || options.FlowCntl;
    const bool replay = options.Speed || options.MaxGapSecs || options.Loop || options.StartAtSecs;
    const bool pacing = options.PlaybackType || options.DelaySecs || replay || options.Turns;
    const bool ending = options.Seconds || options.Bytes;
    const bool recordOptions = options.Resume || options.ResumeTimeout || options.SplitBytes || options.SplitSeconds;
    const bool transfer = !options.RecordFile.empty() || !options.PlayFile.empty();

    // --gap is also the silence that ends a request of a turn-taking replay.
    const bool dumpOptions = options.DumpTime != TDumpTime::Relative || (options.GapMicros && !options.Turns)
                             || options.From || options.To || options.DumpFormat != TDumpFormat::Text || options.Frame
                             || options.Check || options.DecodeModbus || !options.DumpOutput.empty()
                             || !options.DumpStream.empty();
    const bool tapModes = !options.TapPty.empty() || !options.TapBridge.empty() || !options.TapListen.empty();
    if (options.Command == TCliCommand::Dump) {
        if (transfer || portOptions || pacing || ending || recordOptions || tapModes || !options.SettingsPath.empty())
            return "dump takes no other option than --time, --gap, --from, --to, --format, --frame, --check and "
                   "--decode";
        if (options.GapMicros && options.Frame) return "--gap and --frame both cut frames: give one";
        if ((options.Check || options.DecodeModbus) && !options.Frame)
            return "--check and --decode read frames: give --frame (gap:3.5c for Modbus RTU)";
        if (options.From && options.To && options.From->IsOffset == options.To->IsOffset
            && options.From->Value > options.To->Value)
            return "--from comes after --to";
        return {};
    }
    if (options.Command == TCliCommand::Tap) {
        if (options.SplitBytes || options.SplitSeconds)
            return "a tap does not cut its streams into parts: --split-bytes and --split-every are for record FILE";
        if (transfer || pacing || dumpOptions)
            return "tap takes no other option than --pty, --bridge, --listen, the port's, --seconds, --bytes, "
                   "--resume, --resume-timeout and --settings";
        const int modes = (options.TapPty.empty() ? 0 : 1) + (options.TapBridge.empty() ? 0 : 1)
                          + (options.TapListen.empty() ? 0 : 1);
        if (modes != 1) return "tap needs one of --pty LINK, --bridge PORT (twice) or --listen PORT (two or more)";
        if (!options.TapBridge.empty() && options.TapBridge.size() != 2)
            return "--bridge joins two ports: give it twice";
        if (!options.TapListen.empty() && options.TapListen.size() < 2)
            return "--listen merges two or more ports: give it once per port";
        if (options.TapPty.empty() && (options.PortNbr || !options.DevicePath.empty()))
            return "--port and --device name the proxy's device: --bridge and --listen name their own ports";
        if (options.PortNbr && !options.DevicePath.empty()) return "give --port or --device, not both";
        return TapStreamNamesProblem(options.TapListen);
    }
    if (tapModes) return "--pty, --bridge and --listen choose a tap's mode: give tap NAME";
    if (dumpOptions)
        return "--time, --gap, --from, --to, --format, --frame, --check and --decode shape a dump: give dump FILE";
    if (options.Command == TCliCommand::Ports) {
        if (transfer || portOptions || pacing || ending || recordOptions)
            return "ports takes no other option than --settings";
        return {};
    }
    if (!transfer) return "nothing to do: give record FILE, play FILE, dump FILE or ports";
    if (options.PortNbr && !options.DevicePath.empty()) return "give --port or --device, not both";
    if (pacing && options.PlayFile.empty()) {
        if (!options.PlaybackType && !options.DelaySecs && !options.Turns)
            return "--speed, --max-gap, --loop and --start-at replay a playback: give play FILE --pace recorded";
        return "--pace and --delay pace a playback: give play FILE";
    }
    if (options.Turns) {
        if (!options.RecordFile.empty())
            return "--pace turns answers a host program on the port: give play FILE without --record";
        if (options.DelaySecs || replay)
            return "--pace turns sends each response as recorded: it takes no --delay, --speed, --max-gap, --loop or "
                   "--start-at";
    }
    if (replay && options.PlaybackType != 3)
        return "--speed, --max-gap, --loop and --start-at replay as recorded: give --pace recorded";
    if (ending && options.RecordFile.empty()) return "--seconds and --bytes end a recording: give record FILE";
    if (recordOptions && options.RecordFile.empty())
        return "--resume, --resume-timeout, --split-bytes and --split-every are for a recording: give record FILE";
    return {};
}

}  // namespace

TCliParse ParseCliOptions(const std::vector<std::string>& args)
{
    TCliParse parse;
    // getopt_long reorders its array (options before operands): give it a copy.
    std::vector<std::string> storage;
    storage.reserve(args.size() + 1);
    storage.push_back("wirescribe-cli");
    storage.insert(storage.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& arg : storage) argv.push_back(arg.data());
    argv.push_back(nullptr);
    const int argc = static_cast<int>(storage.size());

    // 0 starts a new scan (glibc and mingw-w64 alike); the messages are ours.
    optind = 0;
    opterr = 0;
    bool help = false;
    bool version = false;
    std::string error;
    int code = 0;
    while (error.empty() && (code = getopt_long(argc, argv.data(), ShortOptions, LongOptions, nullptr)) != -1) {
        const std::string current = optind > 0 && optind <= argc ? argv[static_cast<size_t>(optind) - 1] : "";
        switch (code) {
        case 'h': help = true; break;
        case 'V': version = true; break;
        case ':':
            // mingw-w64 also answers ':' for a value given to an option
            // that takes none ("--help=yes"); glibc answers '?'.
            if (TakesNoValue(optopt))
                error = "option " + OptionName(optopt) + " takes no value";
            else
                error = "option " + OptionName(optopt) + " needs a value";
            break;
        case '?':
            if (TakesNoValue(optopt))
                error = "option " + OptionName(optopt) + " takes no value";
            else if (optopt != 0 && optopt < 256)
                error = std::string("unknown option '-") + static_cast<char>(optopt) + "'";
            else
                error = UnknownLongOption(current.substr(0, current.find('=')));
            break;
        default: error = TakeValue(code, optarg != nullptr ? optarg : "", parse.Options); break;
        }
    }
    if (!error.empty()) {
        // It quotes what was typed, which may hold a line break or worse.
        parse.Error = PrintableText(error, 4096);
        return parse;
    }
    if (help || version) {
        parse.Options = TCliOptions();
        parse.Options.Command = help ? TCliCommand::Help : TCliCommand::Version;
        parse.Ok = true;
        return parse;
    }
    // The operands, after getopt_long moved them behind the options.
    std::vector<std::string> operands;
    for (int i = std::min(optind, argc); i < argc; ++i) operands.emplace_back(argv[static_cast<size_t>(i)]);
    parse.Error = PrintableText(Settle(operands, parse.Options), 4096);
    parse.Ok = parse.Error.empty();
    return parse;
}

// Has no line break at its end, so callers can append it to a message of their own, as CheckFiles
// does.
std::string UsageHint()
{
    return "Usage: wirescribe-cli {record FILE | play FILE | ports | dump FILE} [OPTION]... (try --help)";
}

std::vector<std::string> CliLongOptionNames()
{
    std::vector<std::string> names;
    for (const option* o = LongOptions; o->name != nullptr; ++o) names.push_back(std::string("--") + o->name);
    return names;
}

std::string VersionText()
{
    // The leading std::string makes each + a string concatenation; two literals could not be
    // added.
    return std::string("wirescribe-cli ") + WIRESCRIBE_VERSION + "\n";
}
