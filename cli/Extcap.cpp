#include "cli/Extcap.h"

#include "cli/ExtcapInstall.h"
#include "cli/ExtcapPipe.h"
#include "cli/Options.h"
#include "cli/Run.h"
#include "cli/RunSettings.h"
#include "cli/Signals.h"
#include "devices/PortDevices.h"
#include "devices/PortParams.h"
#include "recordings/Pcapng.h"
#include "rtl/Clock.h"
#include "rtl/FileStream.h"
#include "rtl/SysUtils.h"
#include "settings/LoggerTypes.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <map>
#include <memory>
#include <optional>

namespace {

// The words of a call: the flags and the options with their values, as
// Wireshark gives them ("--name value" or "--name=value").
struct TExtcapCall {
    std::vector<std::string> Flags;
    std::map<std::string, std::string> Values;
    std::string Error;

    bool Has(const std::string& flag) const
    {
        for (const std::string& f : Flags)
            if (f == flag) return true;
        return false;
    }
    std::string Value(const std::string& name) const
    {
        const auto it = Values.find(name);
        return it == Values.end() ? std::string() : it->second;
    }
};

const char* const ExtcapFlags[] = {"--extcap-interfaces", "--extcap-dlts", "--extcap-config", "--capture"};

// The settings of a capture Wireshark shows and passes back, the CLI's own
// options by the CLI's own rules; --gap joins chunks closer than that many
// milliseconds into one packet.
const char* const ExtcapLineOptions[] = {"--bit-rate", "--data-bits", "--parity", "--stop-bits", "--flow"};

TExtcapCall ParseExtcapCall(const std::vector<std::string>& args)
{
    TExtcapCall call;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        bool flag = false;
        for (const char* f : ExtcapFlags) flag = flag || arg == f;
        if (flag) {
            call.Flags.push_back(arg);
            continue;
        }
        if (arg.rfind("--", 0) != 0) {
            call.Error = "unexpected argument '" + arg + "'";
            break;
        }
        const size_t equals = arg.find('=');
        if (equals != std::string::npos) {
            call.Values[arg.substr(0, equals)] = arg.substr(equals + 1);
        } else if (i + 1 < args.size() && args[i + 1].rfind("--", 0) != 0) {
            call.Values[arg] = args[++i];
        } else {
            call.Values[arg] = "";  // a flag of a later Wireshark, taken and ignored
        }
    }
    return call;
}

// The settings store: --settings, else wirescribe.ini beside the program.
bool OpenExtcapSettings(const TExtcapCall& call, std::FILE* err)
{
    const std::string given = call.Value("--settings");
    if (!given.empty() && !FileExists(given)) {
        std::fprintf(err, "Settings file not found: %s\n", PrintableText(given, 4096).c_str());
        return false;
    }
    CreateSettingsIni(given.empty() ? DefaultSettingsPath() : given);
    return true;
}

// Wireshark's extcap words hold their values in braces: a value with a
// brace or a line end would end it early.
std::string ExtcapText(const std::string& text)
{
    std::string shown = PrintableText(text, 1024);
    for (char& c : shown)
        if (c == '{' || c == '}') c = '(';
    return shown;
}

void ListInterfaces(std::FILE* out)
{
    std::fprintf(out, "extcap {version=%s}{display=Wirescribe serial capture}\n", WIRESCRIBE_VERSION);
    for (const TDeviceRow& row : BuildDeviceRows(ListSerialPorts(), ReadDeviceMappings(), {})) {
        std::string ports = row.Ports.empty() ? std::string() : " (port " + PortNumbersText(row.Ports) + ")";
        std::fprintf(out, "interface {value=%s%s}{display=Wirescribe: %s%s}\n", ExtcapInterfacePrefix,
                     ExtcapText(row.Path).c_str(), ExtcapText(DescribeDevicePath(row.Path, row.Info)).c_str(),
                     ExtcapText(ports).c_str());
    }
}

void ListDlts(std::FILE* out)
{
    std::fprintf(out, "dlt {number=%u}{name=RTAC_SERIAL}{display=Serial line (RTAC serial header)}\n",
                 static_cast<unsigned>(PcapngLinkTypeRtacSerial));
}

void ListConfig(std::FILE* out)
{
    std::fputs("arg {number=0}{call=--bit-rate}{display=Bit rate}{type=unsigned}{default=9600}"
               "{tooltip=bit/s of the line (a network port: what RFC 2217 asks the far end for)}\n"
               "arg {number=1}{call=--data-bits}{display=Data bits}{type=selector}\n"
               "value {arg=1}{value=8}{display=8}{default=true}\n"
               "value {arg=1}{value=7}{display=7}{default=false}\n"
               "value {arg=1}{value=6}{display=6}{default=false}\n"
               "value {arg=1}{value=5}{display=5}{default=false}\n"
               "arg {number=2}{call=--parity}{display=Parity}{type=selector}\n"
               "value {arg=2}{value=none}{display=None}{default=true}\n"
               "value {arg=2}{value=odd}{display=Odd}{default=false}\n"
               "value {arg=2}{value=even}{display=Even}{default=false}\n"
               "arg {number=3}{call=--stop-bits}{display=Stop bits}{type=selector}\n"
               "value {arg=3}{value=1}{display=1}{default=true}\n"
               "value {arg=3}{value=1.5}{display=1.5}{default=false}\n"
               "value {arg=3}{value=2}{display=2}{default=false}\n"
               "arg {number=4}{call=--flow}{display=Flow control}{type=selector}\n"
               "value {arg=4}{value=none}{display=None}{default=true}\n"
               "value {arg=4}{value=rtscts}{display=RTS/CTS}{default=false}\n"
               "value {arg=4}{value=xonxoff}{display=XON/XOFF}{default=false}\n"
               "arg {number=5}{call=--gap}{display=Join chunks closer than (ms)}{type=unsigned}{default=0}"
               "{tooltip=0: one packet per chunk as it arrived}\n",
               out);
}

// The interface's path: what follows the prefix.
std::optional<std::string> InterfacePath(const TExtcapCall& call)
{
    const std::string name = call.Value("--extcap-interface");
    const std::string prefix = ExtcapInterfacePrefix;
    if (name.rfind(prefix, 0) != 0 || name.size() == prefix.size()) return std::nullopt;
    return name.substr(prefix.size());
}

// Packets into the pipe as the bytes arrive: one per chunk the driver took
// from the device, or chunks closer than the gap joined. Ends when Wireshark
// closes the pipe or asks the program to stop (SIGTERM), or the device goes.
class TExtcapCapture {
public:
    TExtcapCapture(TCommObject& comm, std::FILE* pipe, int64_t gapNs)
        : FComm(comm),
          FPipe(pipe),
          FGapNs(gapNs)
    {
        // Arrival times are on the monotonic clock: the wall clock at the
        // start maps them to UTC.
        FWallAtStartMicros =
            std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
                .count();
        FMonotonicAtStartNs = MonotonicNs();
    }

    bool Begin(const std::string& name, const std::string& line)
    {
        std::string blocks;
        AppendPcapngSection(blocks, "wirescribe-cli");
        AppendPcapngInterface(blocks, {name, line});
        return Put(blocks);
    }

    // 0 ended by Wireshark, else the exit status.
    int Run(std::FILE* err)
    {
        std::vector<uint8_t> buffer(64 * 1024);
        std::vector<TCommArrival> arrivals;
        while (!StopRequested()) {
            const int32_t n = FComm.IsOpen()
                                  ? FComm.ReadDataTimed(buffer.data(), static_cast<int32_t>(buffer.size()), arrivals)
                                  : FComm.ReadLeftOver(buffer.data(), static_cast<int32_t>(buffer.size()), arrivals);
            if (n > 0) {
                for (size_t i = 0; i < arrivals.size(); ++i) {
                    const uint32_t begin = arrivals[i].Offset;
                    const uint32_t end = i + 1 < arrivals.size() ? arrivals[i + 1].Offset : static_cast<uint32_t>(n);
                    Arrived(buffer.data() + begin, end - begin, arrivals[i].ArrivalNs);
                }
                if (arrivals.empty()) Arrived(buffer.data(), static_cast<uint32_t>(n), MonotonicNs());
                continue;
            }
            if (FPending.has_value() && MonotonicNs() - FLastNs >= FGapNs && !Send()) return 0;
            if (!FComm.IsOpen()) {
                if (FPending.has_value() && !Send()) return 0;
                std::fputs("The device went away: the capture ends\n", err);
                return ExitPortFailed;
            }
            if (FBroken || PipeReaderGone(FPipe)) return 0;
            SleepNs(1'000'000);  // the port's queue is polled, as the recorder does
        }
        if (FPending.has_value()) Send();
        return 0;
    }

private:
    struct TPending {
        int64_t FirstNs = 0;
        std::vector<uint8_t> Bytes;
    };

    void Arrived(const uint8_t* bytes, uint32_t count, int64_t ns)
    {
        if (FPending.has_value() && (FGapNs == 0 || ns - FLastNs >= FGapNs)) Send();
        if (!FPending.has_value()) FPending = TPending{ns, {}};
        FPending->Bytes.insert(FPending->Bytes.end(), bytes, bytes + count);
        FLastNs = ns;
        if (FGapNs == 0 || FPending->Bytes.size() >= 65536) Send();
    }

    bool Send()
    {
        const int64_t micros = FWallAtStartMicros + (FPending->FirstNs - FMonotonicAtStartNs) / 1000;
        std::string packet;
        AppendPcapngPacket(packet, 0, micros, TPacketDirection::Inbound, FPending->Bytes.data(),
                           FPending->Bytes.size());
        FPending.reset();
        return Put(packet);
    }

    bool Put(const std::string& blocks)
    {
        if (FBroken) return false;
        if (std::fwrite(blocks.data(), 1, blocks.size(), FPipe) != blocks.size() || std::fflush(FPipe) != 0)
            FBroken = true;  // the reader went (EPIPE)
        return !FBroken;
    }

    TCommObject& FComm;
    std::FILE* FPipe;
    int64_t FGapNs;
    int64_t FWallAtStartMicros = 0;
    int64_t FMonotonicAtStartNs = 0;
    std::optional<TPending> FPending;
    int64_t FLastNs = 0;
    bool FBroken = false;
};

int Capture(const TExtcapCall& call, std::FILE* err)
{
    const std::optional<std::string> path = InterfacePath(call);
    if (!path) {
        std::fprintf(err, "--capture needs --extcap-interface %sPATH\n", ExtcapInterfacePrefix);
        return ExitUsage;
    }
    const std::string fifo = call.Value("--fifo");
    if (fifo.empty()) {
        std::fputs("--capture needs --fifo PATH\n", err);
        return ExitUsage;
    }
    // The line settings by the CLI's own rules and words.
    std::vector<std::string> words = {"record", "-", "--device", *path};
    for (const char* option : ExtcapLineOptions)
        if (!call.Value(option).empty()) {
            words.push_back(option);
            words.push_back(call.Value(option));
        }
    const TCliParse parse = ParseCliOptions(words);
    if (!parse.Ok) {
        std::fprintf(err, "%s\n", parse.Error.c_str());
        return ExitUsage;
    }
    int32_t gapMs = 0;
    if (!call.Value("--gap").empty() && (!TryStrToInt(call.Value("--gap"), gapMs) || gapMs < 0)) {
        std::fputs("--gap: a whole number of milliseconds\n", err);
        return ExitUsage;
    }

    // Wireshark may stop the capture at any moment, before the port is open too.
    InstallStopHandlers();
    InstallRunDeviceResolver(*path);
    TCommParams params = CommParamsOf(RunPortSettings(parse.Options));
    if (params.PortNbr <= 0) params.PortNbr = 1;  // the resolver maps every number to the path
    std::vector<std::string> failure;
    const std::unique_ptr<TCommObject> comm = OpenRunPort(params, failure);
    if (!comm) {
        for (const std::string& line : failure) std::fprintf(err, "%s\n", line.c_str());
        return ExitPortFailed;
    }
    // Wireshark made the FIFO and opens its end once it started us.
    std::FILE* pipe = OpenPipeWriter(fifo, [] { return StopRequested(); });
    if (pipe == nullptr && StopRequested()) {
        comm->Close();
        return ExitDone;  // stopped before Wireshark read anything
    }
    if (pipe == nullptr) {
        std::fprintf(err, "Cannot write %s: %s\n", PrintableText(fifo, 4096).c_str(), std::strerror(errno));
        return ExitFileError;
    }
    TExtcapCapture capture(*comm, pipe, int64_t{gapMs} * 1'000'000);
    int status = ExitDone;
    if (capture.Begin(ExtcapInterfacePrefix + *path, PortOpenedText(parse.Options, params))) status = capture.Run(err);
    comm->Close();
    std::fclose(pipe);
    return status;
}

}  // namespace

bool IsExtcapCall(const std::vector<std::string>& args)
{
    for (const std::string& arg : args)
        for (const char* flag : ExtcapFlags)
            if (arg == flag || arg.rfind("--extcap-", 0) == 0) return true;
    return false;
}

int RunExtcap(const std::vector<std::string>& args, std::FILE* out, std::FILE* err)
{
    IgnoreBrokenPipes();
    const TExtcapCall call = ParseExtcapCall(args);
    if (!call.Error.empty()) {
        std::fprintf(err, "wirescribe-cli: %s\n", PrintableText(call.Error, 4096).c_str());
        return ExitUsage;
    }
    if (call.Values.count("--extcap-install") != 0)
        return RunExtcapInstall(call.Value("--extcap-dir"), call.Value("--settings"), out, err);
    if (!OpenExtcapSettings(call, err)) return ExitFileError;
    int status = ExitDone;
    if (call.Has("--extcap-interfaces")) {
        ListInterfaces(out);
    } else if (call.Has("--extcap-dlts")) {
        ListDlts(out);
    } else if (call.Has("--extcap-config")) {
        ListConfig(out);
    } else if (call.Has("--capture")) {
        status = Capture(call, err);
    } else if (!call.Value("--extcap-version").empty() || call.Values.count("--extcap-version") != 0) {
        std::fprintf(out, "extcap {version=%s}\n", WIRESCRIBE_VERSION);
    } else {
        std::fputs("wirescribe-cli: an extcap call needs --extcap-interfaces, --extcap-dlts, --extcap-config or "
                   "--capture\n",
                   err);
        status = ExitUsage;
    }
    std::fflush(out);
    FreeSettingsIni();
    return status;
}
