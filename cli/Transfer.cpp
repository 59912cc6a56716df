#include "cli/Transfer.h"

#include "capture/Recorder.h"
#include "cli/Run.h"
#include "cli/RunSettings.h"
#include "cli/Signals.h"
#include "devices/PortParams.h"
#include "playback/Player.h"
#include "reporting/EngineSink.h"
#include "reporting/Progress.h"
#include "rtl/Clock.h"
#include "rtl/FileStream.h"
#include "rtl/SysUtils.h"
#include "schedule/Scheduler.h"
#include "serial/NetDevice.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

// The schedule (schedule/Scheduler.h) has a recorder pass as often as the
// window's poll timer runs one: the driver queues what arrives meanwhile (its
// reader thread and queue are sized for seconds), and the log gets the
// window's one preview line a pass.
// The longest sleep: Ctrl+C is acted on within this.
constexpr int64_t LongestSleepNs = 100'000'000;
// A recording's stop: a pass every 5 ms until none has found anything for
// 50 ms, for at most a second.
constexpr int64_t SettlePassNs = 5'000'000;
constexpr int64_t SettleQuietNs = 50'000'000;
constexpr int64_t SettleLongestNs = 1'000'000'000;
constexpr int64_t ProgressEveryNs = 250'000'000;
// Letting the output leave after a playback: how long a transmit queue may
// stay the same beyond its line time before the line counts as held (USB
// adapters and servers report it in packets), and how often it is read.
constexpr int64_t HeldQueueMarginNs = 1'000'000'000;
constexpr int64_t DrainPollShortestNs = 1'000'000;
constexpr int64_t DrainPollLongestNs = 20'000'000;
// A wait for a tcp:// server's line longer than this is announced.
constexpr int64_t LongLineWaitNs = 1'000'000'000;

// How long the line takes for one byte: start bit, data bits, parity bit,
// stop bits (one and a half counted as two), at the port's bit rate.
int64_t LineNsPerByte(const TCommParams& params)
{
    const int64_t dataBits = params.DataBits & 0xFF;
    const int64_t data = dataBits >= 5 && dataBits <= 8 ? dataBits : 8;
    const int64_t parity = params.Parity == 1 || params.Parity == 2 ? 1 : 0;
    const int64_t stop = params.StopBits == 1 || params.StopBits == 2 ? 2 : 1;
    const int64_t bits = 1 + data + parity + stop;
    return bits * 1'000'000'000 / std::max<uint32_t>(params.BitRate, 1);
}

class TConsoleSink : public TEngineSink {
public:
    explicit TConsoleSink(TConsole& console)
        : FConsole(console)
    {}
    void RecordLog(const std::string& message) override
    {
        if (FSettling && message.rfind(DataReceivedPrefix, 0) == 0) {
            // The stop's passes come every few milliseconds; the log keeps
            // the one preview line a pass of its usual pace would give.
            const int64_t now = MonotonicNs();
            if (FLastDataLineNs != 0 && now - FLastDataLineNs < RecordPassEveryNs) return;
            FLastDataLineNs = now;
        }
        FConsole.Line(message);
    }
    void PlaybackLog(const std::string& message) override { FConsole.Line(message); }
    // While a stop saves what is still arriving (passes every SettlePassNs).
    void SetSettling(bool settling)
    {
        FSettling = settling;
        FLastDataLineNs = 0;
    }

private:
    static constexpr const char* DataReceivedPrefix = "Data received - ";
    TConsole& FConsole;
    bool FSettling = false;
    int64_t FLastDataLineNs = 0;
};

// How a run went, for its exit status.
struct TOutcome {
    bool FileError = false;
    bool DeviceGone = false;
    bool WriteFailed = false;

    int ExitCode() const
    {
        if (DeviceGone) return ExitDeviceGone;
        if (WriteFailed) return ExitWriteFailed;
        if (FileError) return ExitFileError;
        return ExitDone;
    }
};

// Why a pacing from the settings file would play nothing at all, or empty
// text. The window starts such a playback and ends it at once without a
// word, as written; a script must not take that for a playback done.
std::string UnplayablePacing(const TPlaybackOptions& pacing)
{
    if (pacing.PlaybackType == 1 && pacing.CharCount == 0)
        return "PlaybackType=1 (a pause after every CharCount bytes) with CharCount 0 sends nothing: "
               "set CharCount from 1 to 4294967295, or give --pace";
    if (pacing.PlaybackType > 3)
        return "PlaybackType " + std::to_string(pacing.PlaybackType)
               + " (as the field keeps it) is none of 0 to 3, and plays nothing: give --pace, or set "
                 "PlaybackType";
    return {};
}

class TTransfer {
public:
    TTransfer(const TCliOptions& options, TConsole& console, TCommObject& comm)
        : FOptions(options),
          FConsole(console),
          FComm(comm),
          FSink(console),
          FRecorder(FSink),
          FPlayer(FSink)
    {
        // A tcp:// port's driver knows only what the server has not yet
        // acknowledged; what the server holds for its line it cannot see.
        TNetAddress address;
        std::string error;
        FRawNetPort = ParseNetAddress(comm.DevicePath(), address, error) && address.Protocol == TNetProtocol::Tcp;
    }

    // Starts what the options ask for; false when the playback file (or its
    // timing file) cannot be used.
    bool Start(const TPlaybackOptions& pacing, const TPortSettings& lineSettings, const TRecordOptions& recordOptions)
    {
        // The playback's file is checked first: nothing is recorded for a
        // run that cannot play.
        if (!FOptions.PlayFile.empty()) {
            if (!Guard([&] { FPlaying = FPlayer.Start(FOptions.PlayFile, pacing); })) return false;
            if (!FPlaying) {
                FOutcome.FileError = true;
                return false;
            }
            FPlayActivity = FSchedule.AddPlayback(FPlayer, [this] { return &FComm; });
        }
        if (!FOptions.RecordFile.empty()) {
            FRecorder.Start(FOptions.RecordFile, lineSettings, recordOptions);
            FRecording = true;
            const int64_t now = MonotonicNs();
            FRecordActivity = FSchedule.AddRecording(
                FRecorder, [this] { return &FComm; }, now);
            if (FOptions.Seconds) FDeadlineNs = now + static_cast<int64_t>(std::min(*FOptions.Seconds * 1e9, 9e18));
        }
        return true;
    }

    void Run()
    {
        int64_t nextProgressNs = 0;
        while (FRecording || FPlaying) {
            if (StopRequested()) {
                // As Close Port in the window: recording stops, then playback
                // is cancelled.
                if (FRecording) StopRecording(true);
                if (FPlaying) {
                    FPlayer.Cancel();
                    FPlaying = false;
                }
                break;
            }
            int64_t now = MonotonicNs();
            if (FRecording && FDeadlineNs != 0 && now >= FDeadlineNs) StopRecording(true);
            if (FRecording && IsDue(FRecordActivity, now)) Pass();
            if (FPlaying && IsDue(FPlayActivity, MonotonicNs())) Step();

            now = MonotonicNs();
            if (FConsole.ShowsProgress() && now >= nextProgressNs) {
                ShowProgress();
                nextProgressNs = now + ProgressEveryNs;
            }
            // Sending goes on at once; otherwise sleep until something is due.
            const std::optional<TDue> due = FSchedule.Next();
            if (!due || due->Kind == TDueKind::Now) continue;
            int64_t wakeNs = std::min(now + LongestSleepNs, due->AtNs);
            if (FConsole.ShowsProgress()) wakeNs = std::min(wakeNs, nextProgressNs);
            if (FRecording && FDeadlineNs != 0) wakeNs = std::min(wakeNs, FDeadlineNs);
            if (FRecording && FRecorder.WaitingForDevice()) {
                // The next pass at once when something changes where the
                // vanished device would return.
                if (FRecorder.WaitForDevice(wakeNs - now)) FSchedule.PassNow(FRecordActivity);
            } else if (due->Kind == TDueKind::OnTime && wakeNs == due->AtNs) {
                // As recorded, a send is due then: on time, not when the
                // thread happens to be woken. A pause's end is slept to.
                SleepUntilNs(wakeNs);
            } else {
                SleepNs(wakeNs - now);
            }
        }
        FConsole.EndProgress();
    }

    // The port's Close discards what is still queued for sending (as the
    // window's Close Port does). After a playback that ran to its end the
    // port closes at once, so its last bytes are let out first.
    void LetOutputLeave()
    {
        if (!FPlayedToEnd) return;
        const int64_t nsPerByte = LineNsPerByte(FComm.Params());
        // The driver's transmit queue, for as long as it keeps shrinking: a
        // line that works empties what is queued within its line time, so a
        // queue that has not shrunk for longer than that (and a margin for
        // devices that report in whole packets) is held (flow control) and
        // given up. The limit is measured from the last time it shrank, never
        // from the start of the wait, so a long queue is waited for in full.
        int64_t shrankNs = MonotonicNs();
        uint32_t least = UINT32_MAX;
        while (!StopRequested()) {
            FComm.WriteData(nullptr, 0);  // a status query only
            if (!FComm.IsOpen()) return;
            const uint32_t queued = FComm.ComStat().cbOutQue;
            if (queued == 0) break;
            const int64_t now = MonotonicNs();
            const int64_t lineNs = static_cast<int64_t>(queued) * nsPerByte;
            if (queued < least) {
                least = queued;
                shrankNs = now;
            } else if (now - shrankNs > lineNs + HeldQueueMarginNs) {
                FConsole.Error(std::to_string(queued)
                               + " bytes of the playback were still queued when the port closed: "
                                 "the line took none of them for "
                               + FloatToStrFixed(static_cast<double>(now - shrankNs) / 1e9, 15, 1, '.') + " s");
                return;
            }
            SleepNs(std::clamp<int64_t>(lineNs, DrainPollShortestNs, DrainPollLongestNs));
        }
        if (StopRequested()) return;
        // Then what no call reports: a UART's FIFO (up to 128 bytes), a
        // pseudo-terminal's far end still to read; and on a tcp:// port what
        // the server took but its line has not sent yet. ser2net drops that
        // when the connection closes, so the port stays open until the
        // server's line, at the bit rate given, can have sent every byte.
        const int64_t now = MonotonicNs();
        int64_t untilNs = now;
        if (FRawNetPort && FLineFreeNs > now) {
            untilNs = FLineFreeNs;
            // A rate lower than the server's makes this wait longer than
            // needed: say what it is, Ctrl+C ends it.
            if (FLineFreeNs - now > LongLineWaitNs)
                FConsole.Line("Waiting " + FloatToStrFixed(static_cast<double>(FLineFreeNs - now) / 1e9, 15, 1, '.')
                              + " s for the server's line to send the rest at " + std::to_string(FComm.Params().BitRate)
                              + " bit/s");
        }
        untilNs += std::clamp<int64_t>(128 * nsPerByte, 50'000'000, 2'000'000'000);
        while (FComm.IsOpen() && !StopRequested()) {
            const int64_t leftNs = untilNs - MonotonicNs();
            if (leftNs <= 0) break;
            SleepNs(std::min(leftNs, LongestSleepNs));
        }
    }

    const TOutcome& Outcome() const { return FOutcome; }

private:
    // Runs `action`; a file error it raises (a playback file that fails to
    // read) is shown and counted.
    template <typename F>
    bool Guard(F action)
    {
        try {
            action();
            return true;
        } catch (const Exception& error) {
            FConsole.Error(error.what());
            FOutcome.FileError = true;
            return false;
        }
    }

    bool IsDue(size_t activity, int64_t now) const
    {
        const TDue due = FSchedule.Due(activity);
        return due.Kind == TDueKind::Now || now >= due.AtNs;
    }

    // One recorder pass, and what its result means for the run.
    void Pass()
    {
        TPassResult result = TPassResult::Going;
        if (!Guard([&] { result = FSchedule.Pass(FRecordActivity); })) {
            StopRecording(false);
            return;
        }
        switch (result) {
        case TPassResult::Going:
            if (FOptions.Bytes && FRecorder.BytesSaved() >= *FOptions.Bytes) {
                // The pass saves all it took from the port: nothing received
                // is thrown away, and the log says how much that was.
                if (FRecorder.BytesSaved() > *FOptions.Bytes)
                    FConsole.Line(std::to_string(FRecorder.BytesSaved() - *FOptions.Bytes)
                                  + " bytes saved beyond --bytes " + std::to_string(*FOptions.Bytes)
                                  + " (the pass that reached it saves all it read)");
                StopRecording(false);
            }
            break;
        case TPassResult::Waiting:
            // The device vanished: the recording waits for it (--resume).
            break;
        case TPassResult::Halted:
            // The device vanished (the port object closed itself); what was
            // queued before it went has been saved.
            FOutcome.DeviceGone = true;
            StopRecording(false);
            break;
        case TPassResult::FileOpenFailed:
            FOutcome.FileError = true;
            StopRecording(false);
            break;
        case TPassResult::WriteFailed:
            FConsole.Error(FRecorder.LastError());
            FOutcome.FileError = true;
            StopRecording(false);
            break;
        }
    }

    // Ends the recording with its stop line; `drain`: what the port has
    // queued until now is saved first (the port closes after the run).
    void StopRecording(bool drain)
    {
        FRecording = false;
        FSchedule.Remove(FRecordActivity);
        // Also when the device has just gone: what it sent before is saved.
        if (drain && (FComm.IsOpen() || FComm.LeftOverBytes() > 0)) {
            // What reached the port just before the stop may still be on its
            // way through the kernel and the driver's reader thread: passes
            // follow each other until the line has been quiet for a while
            // (bounded, for a device that never pauses).
            const int64_t startNs = MonotonicNs();
            int64_t lastNewNs = startNs;
            FSink.SetSettling(true);
            for (;;) {
                const uint64_t before = FRecorder.BytesSaved();
                TPassResult result = TPassResult::Going;
                if (!Guard([&] { result = FRecorder.Pass(&FComm); })) break;
                if (result == TPassResult::FileOpenFailed || result == TPassResult::WriteFailed) {
                    if (result == TPassResult::WriteFailed) FConsole.Error(FRecorder.LastError());
                    FOutcome.FileError = true;
                    break;
                }
                if (result == TPassResult::Halted) {
                    FOutcome.DeviceGone = true;
                    break;
                }
                // Waiting: stopped while the device was away, which ends the
                // wait cleanly.
                if (result != TPassResult::Going || !FComm.IsOpen()) break;
                const int64_t now = MonotonicNs();
                if (FRecorder.BytesSaved() != before) lastNewNs = now;
                if (now - lastNewNs >= SettleQuietNs || now - startNs >= SettleLongestNs) break;
                SleepNs(SettlePassNs);
            }
            FSink.SetSettling(false);
        }
        FRecorder.Stop();
        // The port closes after the run: bytes it gave that no pass could
        // save go with it. Say so rather than lose them silently.
        if (FRecorder.UnsavedBytes() > 0)
            FConsole.Error(std::to_string(FRecorder.UnsavedBytes()) + " bytes received but not saved to "
                           + FRecorder.FileName());
    }

    void EndPlayback()
    {
        FPlayer.Finish();
        FPlaying = false;
        FSchedule.Remove(FPlayActivity);
    }

    void Step()
    {
        TStepResult result = TStepResult::Waiting;
        const int64_t stepNs = MonotonicNs();
        const uint64_t before = FPlayer.BytesSent();
        if (!Guard([&] { result = FSchedule.Step(FPlayActivity); })) {
            EndPlayback();
            return;
        }
        // When the line can have sent everything the port took: its bytes go
        // out one after another at the bit rate, from when they were given.
        if (FPlayer.BytesSent() > before)
            FLineFreeNs = std::max(FLineFreeNs, stepNs)
                          + static_cast<int64_t>(FPlayer.BytesSent() - before) * LineNsPerByte(FComm.Params());
        switch (result) {
        case TStepResult::Sent:
        case TStepResult::Waiting: break;
        case TStepResult::Done: FPlayedToEnd = true; [[fallthrough]];
        case TStepResult::Ended:
            if (!FComm.IsOpen()) FOutcome.DeviceGone = true;
            EndPlayback();
            break;
        case TStepResult::Failed:
            FOutcome.WriteFailed = true;
            EndPlayback();
            break;
        }
    }

    void ShowProgress()
    {
        std::string text;
        if (FRecording) text = FRecorder.ProgressText(FFormat);
        if (FPlaying) text += (text.empty() ? "" : "  |  ") + FPlayer.ProgressText(FFormat);
        FConsole.Progress(text);
    }

    const TCliOptions& FOptions;
    TConsole& FConsole;
    TCommObject& FComm;
    TConsoleSink FSink;
    TRecorder FRecorder;
    TPlayer FPlayer;
    TNumberFormat FFormat;
    TOutcome FOutcome;
    bool FRecording = false;
    bool FPlaying = false;
    bool FPlayedToEnd = false;
    bool FRawNetPort = false;  // a tcp:// port
    int64_t FLineFreeNs = 0;  // MonotonicNs when the line can have sent all the playback's bytes
    TScheduler FSchedule;
    size_t FRecordActivity = 0;
    size_t FPlayActivity = 0;
    int64_t FDeadlineNs = 0;  // --seconds; 0: none
};

// The settings file's [RecordOptions] with the options' changes.
TRecordOptions RunRecordOptions(const TCliOptions& options)
{
    TRecordOptions record;
    LoadRecordOptions(record);
    if (options.Resume) record.Resume = *options.Resume;
    if (options.ResumeTimeout) record.ResumeTimeout = *options.ResumeTimeout;
    if (options.SplitBytes) record.SplitBytes = *options.SplitBytes;
    if (options.SplitSeconds) record.SplitSeconds = *options.SplitSeconds;
    return record;
}

}  // namespace

int RunTransfer(const TCliOptions& options, TConsole& console)
{
    TPlaybackOptions pacing;
    if (!options.PlayFile.empty()) {
        try {
            pacing = RunPlaybackOptions(options);
        } catch (const EConvertError& error) {
            console.Error("Settings file " + SettingsIni->FileName() + ": " + error.what());
            return ExitFileError;
        }
        const std::string unplayable = UnplayablePacing(pacing);
        if (!unplayable.empty()) {
            console.Error("Settings file " + SettingsIni->FileName() + ": " + unplayable);
            return ExitFileError;
        }
        if (!FileExists(options.PlayFile)) {
            console.Error("The selected file name does not exist! (" + options.PlayFile + ")");
            return ExitFileError;
        }
    }

    InstallRunDeviceResolver(options.DevicePath);
    const TCommParams params = CommParamsOf(RunPortSettings(options));
    std::vector<std::string> failure;
    const std::unique_ptr<TCommObject> comm = OpenRunPort(params, failure);
    if (!comm) {
        for (const std::string& line : failure) console.Error(line);
        return ExitPortFailed;
    }

    // The bit rate as the port has it: an RFC 2217 server may answer
    // another one than asked (within the open's tolerance).
    TCommParams opened = params;
    opened.BitRate = comm->LineBitRate();
    console.Line(PortOpenedText(options, opened));
    InstallStopHandlers();
    TTransfer transfer(options, console, *comm);
    if (transfer.Start(pacing, RecordedLineSettings(*comm), RunRecordOptions(options))) {
        transfer.Run();
        transfer.LetOutputLeave();
    }
    comm->Close();
    NoteRunFinished();
    return transfer.Outcome().ExitCode();
}
