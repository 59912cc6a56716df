// The recorder: every poll-timer tick appends what the port has queued to
// the record file chosen at the start.

#include "mainwindow/main.h"

#include "rtl/FileStream.h"
#include "rtl/SysUtils.h"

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
    int32_t n = 0;
    if (!FUnsavedBytes.empty()) {
        n = static_cast<int32_t>(FUnsavedBytes.size());
        std::copy(FUnsavedBytes.begin(), FUnsavedBytes.end(), buffer);
    } else {
        n = FComm->ReadData(buffer, RecordBlockSize);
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
            blockStart += n;
            n = FComm->ReadData(buffer, RecordBlockSize);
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
        const int64_t keptFrom = std::clamp<int64_t>(written - blockStart, 0, n);
        FUnsavedBytes.assign(buffer + keptFrom, buffer + n);
        stream.reset();
        // Stop before the default error handler's box opens: the timer ticks
        // on inside its loop, and a running recording would fail again and
        // again.
        StartRecBtnClick(StartRecBtn);
        throw;
    }
    stream.reset();
    UpdateStatusBar();
    return true;
}

void TMainForm::StartRecBtnClick(QObject* /*Sender*/)
{
    if (StartRecBtn->Tag != 0) {
        // Nothing is open between passes: there is no file to close.
        StartRecBtn->Tag = 0;
        StartRecBtn->setText(QStringLiteral("&Start"));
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
    StartRecBtn->Tag = 1;
    StartRecBtn->setText(QStringLiteral("&Cancel"));
    UpdateStatusBar();
}
