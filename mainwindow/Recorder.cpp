// The recorder: every poll-timer tick appends what the port has queued to
// the record file chosen at the start, and notes when those bytes arrived in
// the record file's timing file.

#include "mainwindow/main.h"

#include "dialogs/ProgressStrip.h"
#include "rtl/Clock.h"
#include "rtl/FileStream.h"
#include "rtl/SysUtils.h"

#include <QFileInfo>

#include <algorithm>
#include <optional>

namespace {

// Every read from the port asks for this many bytes.
constexpr int32_t RecordBlockSize = 1028;

QString Q(const std::string& text)
{
    return QString::fromStdString(text);
}

// One line for each time the port reported input lost since the last look,
// with what had been saved when it was noticed. Recording goes on.
void ReportInputLosses(TMainForm& form)
{
    for (uint32_t losses = form.FComm->TakeInputLosses(); losses > 0; --losses)
        form.LogRecordMsg(QStringLiteral("Input data lost - the port dropped bytes, noticed after ")
                          + Q(UIntToStr(form.FBytesSaved)) + QStringLiteral(" bytes saved"));
}

// The line settings the port was opened with, as the settings file keeps
// them (the window's settings may change while the port is open).
TPortSettings SettingsOf(const TCommParams& params)
{
    TPortSettings settings;
    settings.PortNbr = static_cast<uint16_t>(params.PortNbr);
    settings.BitRate = params.BitRate;
    settings.Parity = params.Parity;
    settings.StopBits = params.StopBits;
    settings.FlowCntl = params.FlowCntl;
    settings.DataLength = static_cast<uint16_t>(params.DataBits & 0xFF);
    return settings;
}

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

QString DataPreview(const QString& text, const uint8_t* data, int32_t count)
{
    QString preview = text;
    for (int32_t i = 0; i < std::min<int32_t>(count, 8); ++i)
        preview += QLatin1Char(' ') + Q(IntToHex(data[i], 2));
    return preview;
}

void TMainForm::PollTimerTimer(QObject* /*Sender*/)
{
    if (!PollRecording() && IsRecording())
        StartRecBtnClick(StartRecBtn);
}

bool TMainForm::PollRecording()
{
    if (!IsRecording())
        return true;
    // Also reached when the device vanished: the port object closed itself.
    if (!FComm || !FComm->IsOpen()) {
        LogRecordMsg(QStringLiteral("Recording halted - comm port not open!"));
        return false;
    }
    // A block an earlier pass could not save comes before anything still
    // queued in the driver.
    uint8_t buffer[RecordBlockSize];
    std::vector<TCommArrival> arrivals;
    int32_t n = 0;
    if (!FUnsavedBytes.empty()) {
        n = static_cast<int32_t>(FUnsavedBytes.size());
        std::copy(FUnsavedBytes.begin(), FUnsavedBytes.end(), buffer);
        arrivals = FUnsavedArrivals;
    } else {
        n = FComm->ReadDataTimed(buffer, RecordBlockSize, arrivals);
        ReportInputLosses(*this);
    }
    if (n <= 0)
        return true;
    LogRecordMsg(DataPreview(QStringLiteral("Data received - "), buffer, n) + QStringLiteral("..."));

    const std::string fileName = FRecordFileName.toStdString();
    std::optional<TFileStream> stream;
    try {
        stream.emplace(fileName, FileExists(fileName) ? TFileMode::fmOpenReadWrite : TFileMode::fmCreate);
    } catch (const EStreamError&) {
        // The block has left the port's queue: keep it for the next pass
        // instead of losing it.
        FUnsavedBytes.assign(buffer, buffer + n);
        FUnsavedArrivals = arrivals;
        LogRecordMsg(QStringLiteral("Error opening file: ") + FRecordFileName);
        return false;
    }

    const uint64_t savedBefore = FBytesSaved;
    int64_t start = -1;
    int64_t blockStart = 0;  // bytes of this pass before the current block
    try {
        start = stream->SeekToEnd();
        while (n > 0) {
            FBytesSaved += static_cast<uint64_t>(n);
            stream->WriteBuffer(buffer, n);
            FUnsavedBytes.clear();
            FUnsavedArrivals.clear();
            if (FTimingWriter)
                NoteArrivals(*FTimingWriter, arrivals, n, 0, n, start + blockStart);
            blockStart += n;
            n = FComm->ReadDataTimed(buffer, RecordBlockSize, arrivals);
            ReportInputLosses(*this);
        }
    } catch (const EStreamError&) {
        // A write failure (a full disk): what reached the file stays and is
        // counted, part of the failed block included; the rest of the block
        // is kept for the next pass.
        int64_t written = 0;
        if (start >= 0) {
            try {
                written = stream->Size() - start;
            } catch (const EStreamError&) {
                written = blockStart;
            }
        }
        FBytesSaved = savedBefore + static_cast<uint64_t>(written);
        const auto keptFrom = static_cast<int32_t>(std::clamp<int64_t>(written - blockStart, 0, n));
        FUnsavedBytes.assign(buffer + keptFrom, buffer + n);
        if (FTimingWriter && start >= 0)
            NoteArrivals(*FTimingWriter, arrivals, n, 0, keptFrom, start + blockStart);
        FUnsavedArrivals = ArrivalsFrom(arrivals, keptFrom);
        stream.reset();
        FlushTiming();
        // Stop before the default error handler's box opens: the timer ticks
        // on inside its loop, and a running recording would fail again and
        // again.
        StartRecBtnClick(StartRecBtn);
        throw;
    }
    stream.reset();
    FlushTiming();
    UpdateStatusBar();
    return true;
}

void TMainForm::FlushTiming()
{
    // After the record file is closed: the timing file never describes more
    // than the record file holds.
    if (!FTimingWriter)
        return;
    const std::string reason = FTimingWriter->Flush();
    if (!reason.empty())
        LogRecordMsg(Q(reason));
}

void TMainForm::StartRecBtnClick(QObject* /*Sender*/)
{
    if (StartRecBtn->Tag != 0) {
        // Nothing is open between passes: there is no file to close.
        StartRecBtn->Tag = 0;
        StartRecBtn->setText(QStringLiteral("&Start"));
        FTimingWriter.reset();
        RecordProgress->End();
        LogRecordMsg(QStringLiteral("Recording stopped, ") + Q(UIntToStr(FBytesSaved))
                     + QStringLiteral(" bytes captured"));
        UpdateStatusBar();
        return;
    }
    // The file is neither opened nor emptied here: the first pass with data
    // creates it or appends to it.
    if (!OpenRecordDlg.Execute())
        return;
    FRecordFileName = OpenRecordDlg.FileName;
    LogRecordMsg(QStringLiteral("Starting to record to file ") + FRecordFileName);
    FBytesSaved = 0;
    // The settings the port was opened with are the recording's.
    FTimingWriter = std::make_unique<TTimingWriter>(FRecordFileName.toStdString(),
                                                    FComm ? SettingsOf(FComm->Params()) : FPortSettings);
    StartRecBtn->Tag = 1;
    StartRecBtn->setText(QStringLiteral("&Cancel"));
    UpdateStatusBar();

    FRecordRate.Clear();
    const QString shownName = QFileInfo(FRecordFileName).fileName();
    const TNumberFormat format = TProgressStrip::SystemNumberFormat();
    RecordProgress->Begin([this, shownName, format] {
        FRecordRate.Add(TProgressStrip::ClockSeconds(), FBytesSaved);
        RecordProgress->Show(-1, Q(RecordProgressText(shownName.toStdString(), FBytesSaved, FRecordRate.Rate(),
                                                      format)));
    });
}
