#include "cli/Tap.h"

#include "cli/Run.h"
#include "cli/RunSettings.h"
#include "cli/Signals.h"
#include "cli/TapPorts.h"
#include "devices/PortParams.h"
#include "rtl/Clock.h"
#include "schedule/Scheduler.h"
#include "serial/Comm32Pas.h"
#include "tap/Tap.h"

#include <algorithm>
#include <map>
#include <memory>

namespace {

// As a recording's stop (cli/Transfer.cpp): passes until the ports have
// been quiet for a while, bounded.
constexpr int64_t SettleQuietNs = 50'000'000;
constexpr int64_t SettleLongestNs = 1'000'000'000;
constexpr int64_t SettlePassNs = 2'000'000;
constexpr int64_t LongestSleepNs = 100'000'000;
constexpr int64_t ProgressEveryNs = 250'000'000;
// Port numbers the tap's ports named by path open under: above any a
// settings file maps.
constexpr int32_t FirstTapPortNumber = 100000;

class TTapConsoleSink : public TEngineSink {
public:
    explicit TTapConsoleSink(TConsole& console)
        : FConsole(console)
    {}
    void RecordLog(const std::string& message) override { FConsole.Line(message); }
    void PlaybackLog(const std::string& message) override { FConsole.Line(message); }

private:
    TConsole& FConsole;
};

struct TTapPortPlan {
    std::string Stream;
    TTapPortSetting Setting;
    int32_t Number = 0;
    TPortSettings Line;
};

TPortSettings LineOf(const TPortSettings& run, const TTapPortSetting& setting)
{
    TPortSettings line = run;
    if (setting.BitRate) line.BitRate = *setting.BitRate;
    if (setting.DataBits) line.DataLength = *setting.DataBits;
    if (setting.Parity) line.Parity = *setting.Parity;
    if (setting.StopBits) line.StopBits = *setting.StopBits;
    return line;
}

class TTapRun {
public:
    TTapRun(const TCliOptions& options, TConsole& console)
        : FOptions(options),
          FConsole(console),
          FSink(console),
          FTap(FSink)
    {}

    // Opens the ends; false with the exit status in `exitCode`.
    bool Open(std::vector<TTapPortPlan>& ports, int& exitCode)
    {
        std::map<int32_t, std::string> paths;
        for (const TTapPortPlan& port : ports)
            if (!port.Setting.PortNbr) paths[port.Number] = port.Setting.Port;
        SetCommDeviceResolver([paths](int32_t number) {
            const auto found = paths.find(number);
            return found != paths.end() ? found->second : MappedDevicePath(number);
        });
        for (const TTapPortPlan& port : ports) {
            std::vector<std::string> failure;
            std::unique_ptr<TTapEnd> end = OpenTapPort(port.Number, port.Line, failure);
            if (!end) {
                for (const std::string& line : failure) FConsole.Error(line);
                exitCode = ExitPortFailed;
                return false;
            }
            TCliOptions shown = FOptions;
            shown.DevicePath = port.Setting.PortNbr ? std::string() : port.Setting.Port;
            TCommParams params = CommParamsOf(port.Line);
            params.PortNbr = port.Number;
            FConsole.Line(PortOpenedText(shown, params));
            FEnds.push_back(FTap.AddEnd(std::move(end)));
        }
        return true;
    }

    bool OpenPty(const TPortSettings& line, int& exitCode)
    {
        std::string ptyPath;
        std::string error;
        std::unique_ptr<TTapEnd> pty = OpenTapPty(FOptions.TapPty, line, ptyPath, error);
        if (!pty) {
            FConsole.Error(error);
            exitCode = ExitPortFailed;
            return false;
        }
        FConsole.Line("Pty ready: " + FOptions.TapPty + " -> " + ptyPath + " (the host program opens " + FOptions.TapPty
                      + ")");
        FEnds.push_back(FTap.AddEnd(std::move(pty)));
        return true;
    }

    TTap& Tap() { return FTap; }
    size_t EndAt(size_t index) const { return FEnds.at(index); }

    int Run()
    {
        if (!FTap.Start(FOptions.TapName)) {
            FConsole.Error(FTap.LastError());
            return ExitFileError;
        }
        InstallStopHandlers();
        const int64_t startNs = MonotonicNs();
        const int64_t deadlineNs =
            FOptions.Seconds ? startNs + static_cast<int64_t>(std::min(*FOptions.Seconds * 1e9, 9e18)) : 0;
        TTapPassResult last = TTapPassResult::Going;
        const size_t task = FTap.Schedule(FSchedule, [&last](TTapPassResult result) { last = result; });
        int64_t nextProgressNs = 0;
        int exitCode = ExitDone;
        const std::vector<intptr_t> handles = FTap.WaitHandles();
        bool woken = false;  // an end received something: a pass at once
        for (;;) {
            if (StopRequested()) break;
            int64_t now = MonotonicNs();
            if (deadlineNs != 0 && now >= deadlineNs) break;
            const TDue due = FSchedule.Due(task);
            if (now >= due.AtNs || woken) {
                FSchedule.RunTask(task);
                if (last == TTapPassResult::FileFailed) {
                    FConsole.Error(FTap.LastError());
                    exitCode = ExitFileError;
                    break;
                }
                if (last == TTapPassResult::PortGone) {
                    exitCode = ExitDeviceGone;
                    break;
                }
                if (FOptions.Bytes && FTap.BytesSaved() >= *FOptions.Bytes) break;
            }
            now = MonotonicNs();
            if (FConsole.ShowsProgress() && now >= nextProgressNs) {
                FConsole.Progress(FTap.ProgressText(FFormat));
                nextProgressNs = now + ProgressEveryNs;
            }
            const std::optional<TDue> next = FSchedule.Next();
            if (!next) break;
            int64_t wakeNs = std::min(now + LongestSleepNs, next->AtNs);
            if (deadlineNs != 0) wakeNs = std::min(wakeNs, deadlineNs);
            // A pass a little late loses nothing: slept to, not spun to; the
            // pty's bytes wake it at once.
            woken = wakeNs > now && TTap::WaitForEnds(handles, wakeNs - now);
        }
        FSchedule.Remove(task);
        if (exitCode != ExitFileError) exitCode = Settle(exitCode);
        FConsole.EndProgress();
        if (exitCode == ExitDeviceGone) FConsole.Line("Tap halted - port gone: " + FTap.GonePort());
        if (FTap.WaitingBytes() > 0)
            FConsole.Error(std::to_string(FTap.WaitingBytes())
                           + " bytes received were recorded but not forwarded (the other end took no more)");
        FTap.Stop();
        return exitCode;
    }

private:
    // What reached the ports just before the stop is still moved and saved.
    int Settle(int exitCode)
    {
        const int64_t startNs = MonotonicNs();
        int64_t lastNewNs = startNs;
        for (;;) {
            const TTapPassResult result = FTap.Pass();
            if (result == TTapPassResult::FileFailed) {
                FConsole.Error(FTap.LastError());
                return ExitFileError;
            }
            if (result == TTapPassResult::PortGone) exitCode = ExitDeviceGone;
            const int64_t now = MonotonicNs();
            if (FTap.Moved()) lastNewNs = now;
            if ((now - lastNewNs >= SettleQuietNs && FTap.WaitingBytes() == 0) || now - startNs >= SettleLongestNs)
                return exitCode;
            SleepNs(SettlePassNs);
        }
    }

    const TCliOptions& FOptions;
    TConsole& FConsole;
    TTapConsoleSink FSink;
    TTap FTap;
    TScheduler FSchedule;
    TNumberFormat FFormat;
    std::vector<size_t> FEnds;
};

}  // namespace

int RunTap(const TCliOptions& options, TConsole& console)
{
    const TPortSettings run = RunPortSettings(options);
    std::vector<TTapPortPlan> ports;
    const auto plan = [&](const std::string& text, bool named, const std::string& stream) {
        TTapPortPlan port;
        std::string error;
        ParseTapPortSetting(text, named, port.Setting, error);
        port.Stream = stream;
        port.Number =
            port.Setting.PortNbr ? *port.Setting.PortNbr : FirstTapPortNumber + static_cast<int32_t>(ports.size());
        port.Line = LineOf(run, port.Setting);
        ports.push_back(port);
    };
    if (!options.TapPty.empty()) {
        if (!TapPtyAvailable()) {
            console.Error("wirescribe-cli: tap --pty (the proxy) is Linux only; on Windows tap with --bridge "
                          "(a virtual pair such as com0com) or --listen. "
                          + UsageHint());
            return ExitUsage;
        }
        // The device: the run's port, as record opens it.
        TTapPortSetting device;
        if (!options.DevicePath.empty())
            device.Port = options.DevicePath;
        else
            device.PortNbr = run.PortNbr;
        TTapPortPlan port;
        port.Stream = "device";
        port.Setting = device;
        port.Number = device.PortNbr ? *device.PortNbr : FirstTapPortNumber;
        port.Line = run;
        ports.push_back(port);
    } else if (!options.TapBridge.empty()) {
        plan(options.TapBridge[0], false, "a");
        plan(options.TapBridge[1], false, "b");
    } else {
        const std::vector<std::string> names = TapListenStreams(options.TapListen);
        for (size_t i = 0; i < options.TapListen.size(); ++i) plan(options.TapListen[i], true, names[i]);
    }

    TTapRun tap(options, console);
    int exitCode = ExitDone;
    if (!tap.Open(ports, exitCode)) return exitCode;
    if (!options.TapPty.empty()) {
        if (!tap.OpenPty(run, exitCode)) return exitCode;
        // End 0 the device, end 1 the pty.
        tap.Tap().AddStream("host", tap.EndAt(1), tap.EndAt(0), true);
        tap.Tap().AddStream("device", tap.EndAt(0), tap.EndAt(1));
    } else if (!options.TapBridge.empty()) {
        tap.Tap().AddStream("a", tap.EndAt(0), tap.EndAt(1));
        tap.Tap().AddStream("b", tap.EndAt(1), tap.EndAt(0));
    } else {
        for (size_t i = 0; i < ports.size(); ++i) tap.Tap().AddStream(ports[i].Stream, tap.EndAt(i), std::nullopt);
    }
    TRecordOptions record;
    LoadRecordOptions(record);
    if (record.SplitBytes || record.SplitSeconds)
        console.Line("SplitBytes and SplitSeconds ([RecordOptions]) do not apply to a tap: each stream stays one file");
    if (options.Resume) record.Resume = *options.Resume;
    if (options.ResumeTimeout) record.ResumeTimeout = *options.ResumeTimeout;
    tap.Tap().SetResume(record.Resume, record.ResumeTimeout);
    exitCode = tap.Run();
    NoteRunFinished();
    return exitCode;
}
