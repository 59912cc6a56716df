#pragma once
// The recorder: each pass appends what the port has queued to the record
// file and notes in the record file's timing file when those bytes arrived.
// Whoever drives it (the window's poll timer, the command-line loop) runs
// one pass at a time; the record file is open only inside a pass, so other
// programs may open it between passes.

#include "engine/EngineSink.h"
#include "engine/PortParams.h"  // LineSettingsOf, for Start
#include "engine/Progress.h"
#include "engine/TimingFile.h"
#include "serial/Comm32Pas.h"
#include "settings/LoggerTypes.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// What a pass found.
enum class TPassResult {
    Going,           // nothing queued, or all of it saved
    Halted,          // no open port: "Recording halted - comm port not open!" logged (after
                     // saving what the device sent before it went)
    FileOpenFailed,  // "Error opening file: NAME" logged; the block is kept for the next pass
    WriteFailed,     // a write failed (a full disk): the rest of the block is kept, LastError says why
};

class TRecorder {
public:
    explicit TRecorder(TEngineSink& sink);

    // Begins a recording into `fileName`: logs "Starting to record to file
    // NAME" and sets the count to 0. Neither opens nor empties the file: the
    // first pass with data creates it or appends to it. `lineSettings` go
    // into the timing file's segment line.
    void Start(const std::string& fileName, const TPortSettings& lineSettings);
    // One pass: a block kept from an earlier pass first, then everything the
    // port has queued, into the record file and its timing file. Logs one
    // preview line per pass with data, and a line for each input loss the
    // port reports. Does nothing while not recording.
    TPassResult Pass(TCommObject* comm);
    // Ends the recording: logs "Recording stopped, N bytes captured".
    void Stop();
    // The port closed: bytes it gave but no pass could save go with the
    // driver's queue.
    void PortClosed();

    // Appends what the passes noted to the timing file; logs once when
    // timing is not kept. Pass runs it after closing the record file.
    void FlushTiming();

    bool Recording() const { return FRecording; }
    // Bytes appended since Start; 64-bit, so exact past 4 GiB.
    uint64_t BytesSaved() const { return FBytesSaved; }
    // The count goes on from `count` (tests of counts past 4 GiB).
    void SetBytesSaved(uint64_t count) { FBytesSaved = count; }
    const std::string& FileName() const { return FFileName; }
    // Why the last write failed (the text of its error).
    const std::string& LastError() const { return FLastError; }
    // Bytes taken from the port and not yet saved.
    size_t UnsavedBytes() const { return FUnsaved.size(); }

    // The record progress line at this moment: "capture.bin - 1,234,567
    // bytes saved - 11.5 KB/s" (the rate once known).
    std::string ProgressText(const TNumberFormat& format);

private:
    void ReportInputLosses(TCommObject& comm);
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
};
