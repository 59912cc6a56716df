#pragma once
// The recorder: each pass appends what the port has queued to the record
// file and notes in the record file's timing file when those bytes arrived.
// Whoever drives it (the window's poll timer, the command-line loop) runs
// one pass at a time; the record file is open only inside a pass, so other
// programs may open it between passes.

#include "devices/DeviceIdentity.h"
#include "devices/DeviceWatch.h"
#include "devices/PortParams.h"  // LineSettingsOf, for Start
#include "recordings/TimingFile.h"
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

// What a pass found.
enum class TPassResult {
    Going,           // nothing queued, or all of it saved
    Halted,          // no open port: "Recording halted - comm port not open!" logged (after
                     // saving what the device sent before it went)
    FileOpenFailed,  // "Error opening file: NAME" logged; the block is kept for the next pass
    WriteFailed,     // a write failed (a full disk): the rest of the block is kept, LastError says why
    Waiting,         // the device vanished and the recording waits for it to return (Resume):
                     // "Device gone - waiting for it to return: NAME" logged once; recording stays on
};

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

    // Waiting for a vanished device to return.
    bool WaitingForDevice() const { return FWaiting; }
    // While waiting: a handle an event loop can wait on to run the next pass
    // as soon as something changes where the device would return (a file
    // descriptor); -1 when there is none or not waiting.
    intptr_t DeviceWatchHandle() const { return FWatch ? FWatch->Handle() : -1; }
    // While waiting: sleeps at most `ns` nanoseconds, less when something
    // changes where the device would return (then true).
    bool WaitForDevice(int64_t ns);
    // Where devices are looked for (tests give a tree of their own).
    void SetPortSources(const TPortSources& sources) { FSources = sources; }
    // The clock of the time limits (the wait for a device; a part's age
    // when the port gives no arrival times, which it otherwise is measured
    // by): MonotonicNs unless tests move time on themselves.
    void SetClock(std::function<int64_t()> clock) { FClock = clock ? std::move(clock) : MonotonicNs; }
    // Bytes appended since Start; 64-bit, so exact past 4 GiB.
    uint64_t BytesSaved() const { return FBytesSaved; }
    // The count goes on from `count` (tests of counts past 4 GiB).
    void SetBytesSaved(uint64_t count) { FBytesSaved = count; }
    // The file being recorded into: the chosen one, or the part of it that
    // the recording has gone on in.
    const std::string& FileName() const { return FFileName; }
    uint32_t PartNumber() const { return FPartNumber; }
    // Why the last write failed (the text of its error).
    const std::string& LastError() const { return FLastError; }
    // Bytes taken from the port and not yet saved.
    size_t UnsavedBytes() const { return FUnsaved.size(); }

    // The record progress line at this moment: "capture.bin - 1,234,567
    // bytes saved - 11.5 KB/s" (the rate once known).
    std::string ProgressText(const TNumberFormat& format);

private:
    // The port is gone and nothing is left to save from it: halts, or with
    // Resume begins to wait for the device.
    TPassResult PortGone(TCommObject* comm);
    // One look for the device while waiting; Going once the port is open again.
    TPassResult LookForDevice(TCommObject* comm);
    TPassResult Halted();
    // The device path the port opens (its own number's, or one it was told).
    std::string PortPathOf(const TCommObject& comm) const;
    // `count` more bytes are in the record file (the part being recorded).
    void NoteSaved(int32_t count);
    // Goes on in the next part: its name, its timing file, its log line.
    void StartNextPart();
    // The record log lines for what the port reported since the last look:
    // input lost, breaks received.
    void ReportLineEvents(TCommObject& comm);
    // The next block from the port, or, once the device has gone, from
    // what it received before it went; 0 when there is nothing.
    int32_t ReadBlock(TCommObject* comm, uint8_t* buffer, std::vector<TCommArrival>& arrivals);
    void KeepUnsaved(const uint8_t* data, int32_t count, std::vector<TCommArrival> arrivals);

    TEngineSink& FSink;
    bool FRecording = false;
    std::string FFileName;
    uint64_t FBytesSaved = 0;
    std::string FLastError;
    // Bytes a pass took from the port but could not save (the record file
    // would not open, or a write failed), and when they arrived. They stand
    // for data still queued: the next pass saves them first.
    std::vector<uint8_t> FUnsaved;
    std::vector<TCommArrival> FUnsavedArrivals;
    // NAME.timing beside the record file, while recording.
    std::unique_ptr<TTimingWriter> FTimingWriter;
    TRateMeter FRate;

    TRecordOptions FOptions;
    TPortSources FSources;
    std::function<int64_t()> FClock = MonotonicNs;
    // Parts: FFileName is the part being recorded into; the first keeps the
    // chosen name. Bytes and start (the arrival time of its first byte on
    // the MonotonicNs clock; 0 before it) of the part in this recording.
    std::string FChosenName;
    TPortSettings FLineSettings;
    uint32_t FPartNumber = 1;
    uint64_t FPartBytes = 0;
    int64_t FPartStartNs = 0;
    // Resume: what recognises the device, taken while the port is open, and
    // the path the port's own number names (opened again when the device
    // returns there).
    std::optional<TDeviceIdentity> FIdentity;
    std::string FPortPath;
    bool FWaiting = false;
    int64_t FGoneNs = 0;  // when the wait began (MonotonicNs)
    std::unique_ptr<TDeviceWatch> FWatch;
    // The arrival-time resolution of the device open now, asked once per
    // opening; the advice on it said once per recording.
    bool FTimingAsked = false;
    std::string FResolution;
    std::string FAdviceSaid;
};
