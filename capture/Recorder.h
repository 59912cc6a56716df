#pragma once
// The recorder: each pass appends what the port has queued to the record
// file and notes in the record file's timing file when those bytes arrived.
// A pass is a block source (capture/BlockSource.h) feeding the record
// file and the sinks that follow it (capture/RecordSink.h): the timing
// file, the parts, any added. Whoever drives it (the window's poll timer, the command-line loop) runs
// one pass at a time; the record file is open only inside a pass, so other
// programs may open it between passes.

#include "capture/BlockSource.h"
#include "capture/PassResult.h"
#include "capture/Parts.h"
#include "capture/RecordFile.h"
#include "capture/RecordSink.h"
#include "capture/Resume.h"
#include "capture/TimingSink.h"
#include "devices/PortParams.h"  // LineSettingsOf, for Start
#include "reporting/EngineSink.h"
#include "reporting/Progress.h"
#include "rtl/Clock.h"
#include "serial/Comm32Pas.h"
#include "settings/LoggerTypes.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class TRecorder {
public:
    explicit TRecorder(TEngineSink& sink);

    // Begins a recording into `fileName`: logs "Starting to record to file
    // NAME" and sets the count to 0. Neither opens nor empties the file: the
    // first pass with data creates it or appends to it. `lineSettings` go
    // into the timing file's segment line. `options` say whether to wait for
    // a vanished device (and how long) and when to begin a new part.
    void Start(const std::string& fileName, const TPortSettings& lineSettings,
               const TRecordOptions& options = TRecordOptions());
    // One pass: a block kept from an earlier pass first, then everything the
    // port has queued, into the record file and its timing file. Logs one
    // preview line per pass with data, and a line for each input loss the
    // port reports. Does nothing while not recording.
    //
    // When the port object closed itself (the device vanished), what the
    // device sent before it went is saved first. Then, without Resume, the
    // pass halts. With Resume it waits: each later pass looks for the device
    // (the same one, by its identity; see devices/DeviceIdentity.h), opens
    // the port object again on it with the same settings, logs "Device back
    // after N s - recording resumed" and records on into the same file,
    // where the timing file begins a new segment. Once ResumeTimeout
    // seconds (when not 0) have passed it halts after all.
    TPassResult Pass(TCommObject* comm);
    // Ends the recording (also while waiting for the device): logs
    // "Recording stopped, N bytes captured".
    void Stop();
    // The port closed: bytes it gave but no pass could save go with the
    // driver's queue.
    void PortClosed();

    // Appends what the passes noted to the timing file; logs once when
    // timing is not kept. Pass runs it after closing the record file.
    void FlushTiming();

    bool Recording() const { return FRecording; }
    const TRecordOptions& Options() const { return FOptions; }
    // Changes the options of the running recording from its next pass on.
    void SetOptions(const TRecordOptions& options) { FOptions = options; }

    // Another sink that follows the record file from the next pass on
    // (after the timing file and the parts); it must outlive the recording.
    void AddSink(TRecordSink& sink) { FSinks.push_back(&sink); }

    // Waiting for a vanished device to return.
    bool WaitingForDevice() const { return FResume.Waiting(); }
    // While waiting: a handle an event loop can wait on to run the next pass
    // as soon as something changes where the device would return (a file
    // descriptor); -1 when there is none or not waiting.
    intptr_t DeviceWatchHandle() const { return FResume.WatchHandle(); }
    // While waiting: sleeps at most `ns` nanoseconds, less when something
    // changes where the device would return (then true).
    bool WaitForDevice(int64_t ns) { return FResume.WaitForDevice(ns); }
    // Where devices are looked for (tests give a tree of their own).
    void SetPortSources(const TPortSources& sources) { FResume.SetPortSources(sources); }
    // The clock of the time limits (the wait for a device; a part's age
    // when the port gives no arrival times, which it otherwise is measured
    // by): MonotonicNs unless tests move time on themselves.
    void SetClock(std::function<int64_t()> clock)
    {
        FClock = clock ? std::move(clock) : MonotonicNs;
        FResume.SetClock(FClock);
    }
    // Bytes appended since Start; 64-bit, so exact past 4 GiB.
    uint64_t BytesSaved() const { return FBytesSaved; }
    // The count goes on from `count` (tests of counts past 4 GiB).
    void SetBytesSaved(uint64_t count) { FBytesSaved = count; }
    // The file being recorded into: the chosen one, or the part of it that
    // the recording has gone on in.
    const std::string& FileName() const { return FFileName; }
    uint32_t PartNumber() const { return FParts.Number(); }
    // Why the last write failed (the text of its error).
    const std::string& LastError() const { return FLastError; }
    // Bytes taken from the port and not yet saved.
    size_t UnsavedBytes() const { return FSource.KeptBytes(); }

    // The record progress line at this moment: "capture.bin - 1,234,567
    // bytes saved - 11.5 KB/s" (the rate once known).
    std::string ProgressText(const TNumberFormat& format);

private:
    // The port is gone and nothing is left to save from it: halts, or with
    // Resume begins to wait for the device.
    TPassResult PortGone(TCommObject* comm);
    // Asks, once per opening, how finely the device gives arrival times.
    void AskTiming(TCommObject* comm);
    // Writes `block` and every block after it the port has, into the record
    // file and the sinks.
    TPassResult SaveBlocks(TCommObject* comm, TRecordBlock& block);
    // Opens the part being recorded into; on failure keeps bytes [from, ..)
    // of the block for the next pass (they have left the port's queue) and
    // says so.
    bool OpenFile(const TRecordBlock& block, int32_t from);
    // Bytes [from, from + count) of `block` are in the record file at `fileOffset`.
    void Saved(const TRecordBlock& block, int32_t from, int32_t count, int64_t fileOffset);
    // The record file was closed: the sinks may write out what they noted.
    void FileClosed();
    // Goes on in the next part: its name, its timing file, its log line.
    void StartNextPart();
    // The record log lines for what the port reported since the last look:
    // input lost, breaks received.
    void ReportLineEvents(TCommObject& comm);

    TEngineSink& FSink;
    bool FRecording = false;
    std::string FFileName;
    uint64_t FBytesSaved = 0;
    std::string FLastError;
    TRateMeter FRate;
    TRecordOptions FOptions;
    std::function<int64_t()> FClock = MonotonicNs;

    // The block source: what an earlier pass took and could not save (the
    // record file would not open, or a write failed) first, then the port.
    TBlockSource FSource;
    TRecordFile FFile;
    // The sinks that follow the record file: its timing file (NAME.timing
    // beside the part being recorded into), the parts (FFileName is the part
    // being recorded into; the first keeps the chosen name), and any added.
    TTimingSink FTiming;
    TParts FParts;
    std::vector<TRecordSink*> FSinks;
    TResume FResume;
    // The arrival-time resolution of the device open now, asked once per
    // opening; the advice on it said once per recording.
    bool FTimingAsked = false;
    std::string FAdviceSaid;
};
