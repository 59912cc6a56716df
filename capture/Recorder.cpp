#include "capture/Recorder.h"

#include "capture/Parts.h"
#include "reporting/LogTexts.h"
#include "rtl/Clock.h"
#include "rtl/FileStream.h"
#include "rtl/SysUtils.h"
#include "serial/NetDevice.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>

namespace {

// Every read from the port asks for this many bytes.
constexpr int32_t RecordBlockSize = 1028;

// Notes in the timing file that bytes [from, to) of a block, now at
// `fileOffset` in the record file, arrived as `arrivals` (offsets within the
// block) says.
void NoteArrivals(TTimingWriter& writer, const std::vector<TCommArrival>& arrivals, int32_t blockLength,
                  int32_t from, int32_t to, int64_t fileOffset)
{
    if (arrivals.empty()) {
        writer.Add(fileOffset, to - from, MonotonicNs());
        return;
    }
    for (size_t i = 0; i < arrivals.size(); ++i) {
        const int64_t begin = std::max<int64_t>(arrivals[i].Offset, from);
        const int64_t end = std::min<int64_t>(i + 1 < arrivals.size() ? arrivals[i + 1].Offset : blockLength, to);
        if (end > begin)
            writer.Add(fileOffset + (begin - from), end - begin, arrivals[i].ArrivalNs);
    }
}

// The arrivals of bytes [from, n) of a block, with offsets from `from`.
std::vector<TCommArrival> ArrivalsFrom(const std::vector<TCommArrival>& arrivals, int32_t from)
{
    std::vector<TCommArrival> rest;
    for (size_t i = 0; i < arrivals.size(); ++i) {
        const bool lastBefore = i + 1 < arrivals.size() && arrivals[i + 1].Offset <= static_cast<uint32_t>(from);
        if (lastBefore)
            continue;
        rest.push_back({arrivals[i].Offset > static_cast<uint32_t>(from) ? arrivals[i].Offset - from : 0,
                        arrivals[i].ArrivalNs});
    }
    return rest;
}

} // namespace

TRecorder::TRecorder(TEngineSink& sink)
    : FSink(sink)
{
}

void TRecorder::Start(const std::string& fileName, const TPortSettings& lineSettings, const TRecordOptions& options)
{
    FOptions = options;
    FTimingAsked = false;
    FResolution.clear();
    FAdviceSaid.clear();
    FIdentity.reset();
    FPortPath.clear();
    FWaiting = false;
    FWatch.reset();
    FFileName = fileName;
    FChosenName = fileName;
    FLineSettings = lineSettings;
    FPartNumber = 1;
    FPartBytes = 0;
    FPartStartNs = 0;
    FSink.RecordLog(StartingToRecordText(FFileName));
    FBytesSaved = 0;
    FLastError.clear();
    FTimingWriter = std::make_unique<TTimingWriter>(FFileName, lineSettings);
    FRate.Clear();
    FRecording = true;
    // An earlier recording into this name went on in parts: appending to the
    // chosen file would put this recording's start before them. It goes on
    // after the last of them instead, so that the names sort in the order
    // of the recordings.
    if (LastPartNumber(FChosenName) > 0)
        StartNextPart();
}

void TRecorder::Stop()
{
    FRecording = false;
    FWaiting = false;
    FWatch.reset();
    FTimingWriter.reset();
    FSink.RecordLog(RecordingStoppedText(FBytesSaved));
}

void TRecorder::PortClosed()
{
    FUnsaved.clear();
    FUnsavedArrivals.clear();
}

void TRecorder::ReportLineEvents(TCommObject& comm)
{
    // One line for each time the port reported input lost since the last
    // look, with what had been saved when it was noticed.
    for (uint32_t losses = comm.TakeInputLosses(); losses > 0; --losses)
        FSink.RecordLog(InputLostText(FBytesSaved));
    // Breaks likewise: the data holds the NUL byte a break leaves, the log
    // says it was one.
    for (uint32_t breaks = comm.TakeBreaks(); breaks > 0; --breaks)
        FSink.RecordLog(BreakReceivedText(FBytesSaved));
}

void TRecorder::KeepUnsaved(const uint8_t* data, int32_t count, std::vector<TCommArrival> arrivals)
{
    FUnsaved.assign(data, data + count);
    FUnsavedArrivals = std::move(arrivals);
}

int32_t TRecorder::ReadBlock(TCommObject* comm, uint8_t* buffer, std::vector<TCommArrival>& arrivals)
{
    arrivals.clear();
    if (!comm)
        return 0;
    if (comm->IsOpen()) {
        const int32_t n = comm->ReadDataTimed(buffer, RecordBlockSize, arrivals);
        ReportLineEvents(*comm);
        if (n > 0 || comm->IsOpen())
            return n;
    }
    // The device went (the port object closed itself): what it received
    // before that is the recording's too.
    return comm->ReadLeftOver(buffer, RecordBlockSize, arrivals);
}

std::string TRecorder::PortPathOf(const TCommObject& comm) const
{
    const std::string path = comm.DevicePath();
    return path.empty() ? DefaultPortDevicePath(comm.Params().PortNbr, FSources) : path;
}

TPassResult TRecorder::Halted()
{
    FWaiting = false;
    FWatch.reset();
    FSink.RecordLog(RecordingHaltedText());
    return TPassResult::Halted;
}

TPassResult TRecorder::PortGone(TCommObject* comm)
{
    if (!FOptions.Resume || !comm)
        return Halted();
    // A network port is only ever connected by opening it: waiting would mean
    // connecting over and over, each try holding the window up to the connect
    // timeout when the host does not answer. It halts as without Resume.
    if (IsNetDevice(PortPathOf(*comm))) {
        FSink.RecordLog(NetPortNoResumeText(PrintableText(PortPathOf(*comm))));
        return Halted();
    }
    if (!FIdentity) {
        // Gone before a pass could take its identity (or Resume came on
        // later): known by its path.
        FPortPath = PortPathOf(*comm);
        FIdentity = TDeviceIdentity();
        FIdentity->Path = FPortPath;
    }
    // What follows the outage begins a segment of its own in the timing file.
    if (FTimingWriter)
        FTimingWriter->EndSegment();
    FWaiting = true;
    FGoneNs = FClock();
    FWatch = std::make_unique<TDeviceWatch>(std::vector<std::string>{FIdentity->Path, FIdentity->StablePath}, FSources);
    FSink.RecordLog(DeviceGoneText(PrintableText(FIdentity->Path)));
    return TPassResult::Waiting;
}

TPassResult TRecorder::LookForDevice(TCommObject* comm)
{
    // Resume switched off while waiting, or the port object went.
    if (!comm || !FOptions.Resume)
        return Halted();
    const int64_t now = FClock();
    if (FOptions.ResumeTimeout > 0 && now - FGoneNs >= int64_t{FOptions.ResumeTimeout} * 1'000'000'000) {
        FSink.RecordLog(ResumeRanOutText(FOptions.ResumeTimeout));
        return Halted();
    }
    // Looked for at every pass; the watch only makes the next pass come sooner.
    if (FWatch)
        FWatch->TakeChange();
    const std::string path = FindDevice(*FIdentity, FSources);
    if (path.empty())
        return TPassResult::Waiting;
    comm->SetDevicePath(path == FPortPath ? std::string() : path);
    // Not ready yet (udev still setting it up, another program probing it):
    // tried again at the next pass.
    if (comm->Open() != 0)
        return TPassResult::Waiting;
    FWaiting = false;
    FWatch.reset();
    FTimingAsked = false;  // it may be another adapter of the same kind now
    FSink.RecordLog(DeviceBackText(static_cast<double>(FClock() - FGoneNs) / 1e9));
    return TPassResult::Going;
}

bool TRecorder::WaitForDevice(int64_t ns)
{
    return FWatch ? FWatch->Wait(ns) : false;
}

TPassResult TRecorder::Pass(TCommObject* comm)
{
    if (!FRecording)
        return TPassResult::Going;
    if (FWaiting) {
        const TPassResult result = LookForDevice(comm);
        if (result != TPassResult::Going)
            return result;
    }
    // How finely arrival times are known, for the timing file's segments.
    if (!FTimingAsked && comm && comm->IsOpen()) {
        FTimingAsked = true;
        const TCommTiming timing = comm->ArrivalTiming();
        FResolution = ResolutionText(timing.ResolutionMicros);
        if (FTimingWriter)
            FTimingWriter->SetResolution(FResolution);
        if (!timing.Advice.empty() && timing.Advice != FAdviceSaid) {
            FAdviceSaid = timing.Advice;
            FSink.RecordLog(ArrivalTimesText(timing.ResolutionMicros, PrintableText(timing.Advice)));
        }
    }
    // The device's identity, while it is there to be asked.
    if (FOptions.Resume && !FIdentity && comm && comm->IsOpen()) {
        FPortPath = PortPathOf(*comm);
        FIdentity = IdentifyDevice(FPortPath, FSources);
    }
    // Also reached when the device vanished: the port object closed itself.
    // Bytes that came before it went are saved first.
    const bool nothingLeft = FUnsaved.empty() && (!comm || comm->LeftOverBytes() == 0);
    if ((!comm || !comm->IsOpen()) && nothingLeft)
        return PortGone(comm);
    // A block an earlier pass could not save comes before anything still
    // queued in the driver.
    uint8_t buffer[RecordBlockSize];
    std::vector<TCommArrival> arrivals;
    int32_t n = 0;
    if (!FUnsaved.empty()) {
        n = static_cast<int32_t>(FUnsaved.size());
        std::copy(FUnsaved.begin(), FUnsaved.end(), buffer);
        arrivals = FUnsavedArrivals;
    } else {
        n = ReadBlock(comm, buffer, arrivals);
    }
    if (n <= 0)
        return comm && comm->IsOpen() ? TPassResult::Going : PortGone(comm);
    FSink.RecordLog(DataReceivedText(buffer, n));

    std::optional<TFileStream> stream;
    int32_t from = 0;  // bytes of the block in hand already saved
    // Opens the part being recorded into; on failure keeps the rest of the
    // block for the next pass (it has left the port's queue) and says so.
    const auto openPart = [&] {
        try {
            stream.emplace(FFileName, FileExists(FFileName) ? TFileMode::fmOpenReadWrite : TFileMode::fmCreate);
            return true;
        } catch (const EStreamError&) {
            KeepUnsaved(buffer + from, n - from, ArrivalsFrom(arrivals, from));
            FSink.RecordLog(ErrorOpeningFileText(FFileName));
            return false;
        }
    };
    if (!openPart())
        return TPassResult::FileOpenFailed;

    int64_t partStart = -1;   // the part's length when this pass opened it
    int64_t partWritten = 0;  // bytes this pass wrote into it
    try {
        partStart = stream->SeekToEnd();
        while (n > 0) {
            // A part's age is that of its bytes: a byte that arrived once
            // the part had held SplitSeconds goes into the next one, however
            // late the pass that takes it. Without arrival times, the pass's.
            const int64_t passNs = FClock();
            const auto arrivalAt = [&](int32_t at) {
                int64_t ns = passNs;
                for (const TCommArrival& arrival : arrivals)
                    if (arrival.Offset <= static_cast<uint32_t>(at))
                        ns = arrival.ArrivalNs;
                return ns;
            };
            const int64_t splitNs = int64_t{FOptions.SplitSeconds} * 1'000'000'000;
            const auto tooOld = [&](int32_t at) {
                return FOptions.SplitSeconds > 0 && FPartStartNs != 0 && arrivalAt(at) - FPartStartNs >= splitNs;
            };
            while (from < n) {
                if ((FOptions.SplitBytes > 0 && FPartBytes >= FOptions.SplitBytes) || tooOld(from)) {
                    // The part is full or has held its time: the rest goes
                    // into the next one.
                    stream.reset();
                    FlushTiming();
                    StartNextPart();
                    if (!openPart())
                        return TPassResult::FileOpenFailed;
                    partStart = -1;  // nothing of this part is known until the seek
                    partStart = stream->SeekToEnd();
                    partWritten = 0;
                }
                int32_t take = n - from;
                if (FOptions.SplitBytes > 0)
                    take = static_cast<int32_t>(std::min<uint64_t>(take, FOptions.SplitBytes - FPartBytes));
                if (FOptions.SplitSeconds > 0) {
                    // Up to the first byte that came after the part's time
                    // (the part begins with the first of these bytes).
                    const int64_t startNs = FPartStartNs != 0 ? FPartStartNs : arrivalAt(from);
                    for (const TCommArrival& arrival : arrivals)
                        if (arrival.Offset > static_cast<uint32_t>(from)
                            && arrival.Offset < static_cast<uint32_t>(from + take)
                            && arrival.ArrivalNs - startNs >= splitNs) {
                            take = static_cast<int32_t>(arrival.Offset) - from;
                            break;
                        }
                }
                if (FPartStartNs == 0)
                    FPartStartNs = arrivalAt(from);
                stream->WriteBuffer(buffer + from, take);
                if (FTimingWriter)
                    NoteArrivals(*FTimingWriter, arrivals, n, from, from + take, partStart + partWritten);
                partWritten += take;
                from += take;
                NoteSaved(take);
            }
            FUnsaved.clear();
            FUnsavedArrivals.clear();
            n = ReadBlock(comm, buffer, arrivals);
            from = 0;
        }
    } catch (const EStreamError& error) {
        // A write failure (a full disk): what reached the file stays and is
        // counted, part of the failed write included; the rest of the block
        // is kept for the next pass.
        int64_t reached = 0;
        if (partStart >= 0) {
            try {
                reached = stream->Size() - partStart - partWritten;
            } catch (const EStreamError&) {
                reached = 0;
            }
        }
        const auto kept = static_cast<int32_t>(std::clamp<int64_t>(reached, 0, n - from));
        if (FTimingWriter && kept > 0)
            NoteArrivals(*FTimingWriter, arrivals, n, from, from + kept, partStart + partWritten);
        from += kept;
        NoteSaved(kept);
        KeepUnsaved(buffer + from, n - from, ArrivalsFrom(arrivals, from));
        FLastError = error.what();
        stream.reset();
        FlushTiming();
        return TPassResult::WriteFailed;
    }
    stream.reset();
    FlushTiming();
    return comm && comm->IsOpen() ? TPassResult::Going : PortGone(comm);
}

void TRecorder::NoteSaved(int32_t count)
{
    if (count <= 0)
        return;
    FBytesSaved += static_cast<uint64_t>(count);
    FPartBytes += static_cast<uint64_t>(count);
}

void TRecorder::StartNextPart()
{
    // Past any part already there (of an earlier recording into the same
    // name): a new part never goes on in an old file.
    FPartNumber = std::max(FPartNumber, LastPartNumber(FChosenName)) + 1;
    using namespace std::chrono;
    const int64_t nowMs = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
    FFileName = PartFileName(FChosenName, FPartNumber, nowMs);
    FTimingWriter = std::make_unique<TTimingWriter>(FFileName, FLineSettings);
    FTimingWriter->SetResolution(FResolution);
    FPartBytes = 0;
    FPartStartNs = 0;
    FSink.RecordLog(NewPartText(FFileName));
}

void TRecorder::FlushTiming()
{
    // After the record file is closed: the timing file never describes more
    // than the record file holds.
    if (!FTimingWriter)
        return;
    const std::string reason = FTimingWriter->Flush();
    if (!reason.empty())
        FSink.RecordLog(reason);
}

std::string TRecorder::ProgressText(const TNumberFormat& format)
{
    FRate.Add(static_cast<double>(MonotonicNs()) / 1e9, FBytesSaved);
    const std::string shownName = std::filesystem::path(FFileName).filename().string();
    // Nothing flows while the device is away: how long the wait has lasted.
    if (FWaiting)
    {
        const int64_t waitedNs = std::max<int64_t>(FClock() - FGoneNs, 0);
        return shownName + " - "
               + WaitingForDeviceText(static_cast<uint64_t>(waitedNs / 1'000'000'000), FOptions.ResumeTimeout);
    }
    return RecordProgressText(shownName, FBytesSaved, FRate.Rate(), format);
}
