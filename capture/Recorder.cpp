#include "capture/Recorder.h"

#include "reporting/LogTexts.h"
#include "rtl/Clock.h"
#include "rtl/FileStream.h"
#include "rtl/SysUtils.h"

#include <algorithm>
#include <filesystem>

TRecorder::TRecorder(TEngineSink& sink)
    : FSink(sink),
      FSource([this](TCommObject& comm) { ReportLineEvents(comm); }),
      FTiming(sink),
      FSinks{&FTiming, &FParts},
      FResume(sink)
{}

void TRecorder::Start(const std::string& fileName, const TPortSettings& lineSettings, const TRecordOptions& options)
{
    FOptions = options;
    FTimingAsked = false;
    FAdviceSaid.clear();
    FResume.Reset();
    FFileName = fileName;
    FParts.Begin(fileName);
    FSink.RecordLog(StartingToRecordText(FFileName));
    FBytesSaved = 0;
    FLastError.clear();
    FTiming.Begin(FFileName, lineSettings);
    FRate.Clear();
    FRecording = true;
    // An earlier recording into this name went on in parts: appending to the
    // chosen file would put this recording's start before them. It goes on
    // after the last of them instead, so that the names sort in the order
    // of the recordings.
    if (LastPartNumber(fileName) > 0) StartNextPart();
}

void TRecorder::Stop()
{
    FRecording = false;
    FResume.Stop();
    FTiming.End();
    FSink.RecordLog(RecordingStoppedText(FBytesSaved));
}

void TRecorder::PortClosed()
{
    FSource.Clear();
}

void TRecorder::ReportLineEvents(TCommObject& comm)
{
    // One line for each time the port reported input lost since the last
    // look, with what had been saved when it was noticed.
    for (uint32_t losses = comm.TakeInputLosses(); losses > 0; --losses) FSink.RecordLog(InputLostText(FBytesSaved));
    // Breaks likewise: the data holds the NUL byte a break leaves, the log
    // says it was one.
    for (uint32_t breaks = comm.TakeBreaks(); breaks > 0; --breaks) FSink.RecordLog(BreakReceivedText(FBytesSaved));
}

TPassResult TRecorder::PortGone(TCommObject* comm)
{
    const TPassResult result = FResume.Gone(comm, FOptions);
    if (result == TPassResult::Waiting)
        for (TRecordSink* sink : FSinks) sink->DeviceGone();
    return result;
}

void TRecorder::AskTiming(TCommObject* comm)
{
    // How finely arrival times are known, for the timing file's segments.
    if (FTimingAsked || !comm || !comm->IsOpen()) return;
    FTimingAsked = true;
    const TCommTiming timing = comm->ArrivalTiming();
    const std::string resolution = ResolutionText(timing.ResolutionMicros);
    for (TRecordSink* sink : FSinks) sink->Resolution(resolution);
    if (!timing.Advice.empty() && timing.Advice != FAdviceSaid) {
        FAdviceSaid = timing.Advice;
        FSink.RecordLog(ArrivalTimesText(timing.ResolutionMicros, PrintableText(timing.Advice)));
    }
}

TPassResult TRecorder::Pass(TCommObject* comm)
{
    if (!FRecording) return TPassResult::Going;
    if (FResume.Waiting()) {
        const TPassResult result = FResume.Look(comm, FOptions);
        if (result != TPassResult::Going) return result;
        FTimingAsked = false;  // it may be another adapter of the same kind now
    }
    AskTiming(comm);
    // The device's identity, while it is there to be asked.
    if (FOptions.Resume && comm && comm->IsOpen()) FResume.Identify(*comm);
    // Also reached when the device vanished: the port object closed itself.
    // Bytes that came before it went are saved first.
    const bool nothingLeft = FSource.KeptBytes() == 0 && (!comm || comm->LeftOverBytes() == 0);
    if ((!comm || !comm->IsOpen()) && nothingLeft) return PortGone(comm);
    TRecordBlock block;
    if (!FSource.Next(comm, block)) return comm && comm->IsOpen() ? TPassResult::Going : PortGone(comm);
    FSink.RecordLog(DataReceivedText(block.Data, block.Length));
    return SaveBlocks(comm, block);
}

bool TRecorder::OpenFile(const TRecordBlock& block, int32_t from)
{
    if (FFile.Open(FFileName)) return true;
    FSource.Keep(block, from);
    FSink.RecordLog(ErrorOpeningFileText(FFileName));
    return false;
}

TPassResult TRecorder::SaveBlocks(TCommObject* comm, TRecordBlock& block)
{
    int32_t from = 0;  // bytes of the block in hand already saved
    if (!OpenFile(block, from)) return TPassResult::FileOpenFailed;
    try {
        FFile.SeekToEnd();
        do {
            // When the pass took the block: its bytes' time when the port
            // gives no arrival times.
            const int64_t passNs = FClock();
            for (from = 0; from < block.Length;) {
                if (FParts.Due(block, from, passNs, FOptions)) {
                    // The part is full or has held its time: the rest goes
                    // into the next one.
                    FileClosed();
                    StartNextPart();
                    if (!OpenFile(block, from)) return TPassResult::FileOpenFailed;
                    FFile.SeekToEnd();
                }
                const int32_t take = FParts.Take(block, from, passNs, FOptions);
                const int64_t at = FFile.Offset();
                FFile.Write(block.Data + from, take);
                Saved(block, from, take, at);
                from += take;
            }
        } while (FSource.Next(comm, block));
    } catch (const EStreamError& error) {
        // A write failure (a full disk): what reached the file stays and is
        // counted, part of the failed write included; the rest of the block
        // is kept for the next pass.
        const auto kept =
            static_cast<int32_t>(std::clamp<int64_t>(FFile.ReachedAfterFailure(), 0, block.Length - from));
        if (kept > 0) Saved(block, from, kept, FFile.Offset());
        from += kept;
        FSource.Keep(block, from);
        FLastError = error.what();
        FileClosed();
        return TPassResult::WriteFailed;
    }
    FileClosed();
    return comm && comm->IsOpen() ? TPassResult::Going : PortGone(comm);
}

void TRecorder::Saved(const TRecordBlock& block, int32_t from, int32_t count, int64_t fileOffset)
{
    for (TRecordSink* sink : FSinks) sink->Saved(block, from, count, fileOffset);
    if (count > 0) FBytesSaved += static_cast<uint64_t>(count);
}

void TRecorder::FileClosed()
{
    FFile.Close();
    for (TRecordSink* sink : FSinks) sink->Closed();
}

void TRecorder::StartNextPart()
{
    FFileName = FParts.Next();
    for (TRecordSink* sink : FSinks) sink->PartBegun(FFileName);
    FSink.RecordLog(NewPartText(FFileName));
}

void TRecorder::FlushTiming()
{
    FTiming.Flush();
}

std::string TRecorder::ProgressText(const TNumberFormat& format)
{
    FRate.Add(static_cast<double>(MonotonicNs()) / 1e9, FBytesSaved);
    const std::string shownName = std::filesystem::path(FFileName).filename().string();
    // Nothing flows while the device is away: how long the wait has lasted.
    if (FResume.Waiting()) {
        const auto waitedNs = FResume.WaitedNs();
        return shownName + " - "
               + WaitingForDeviceText(static_cast<uint64_t>(waitedNs / 1'000'000'000), FOptions.ResumeTimeout);
    }
    return RecordProgressText(shownName, FBytesSaved, FRate.Rate(), format);
}
