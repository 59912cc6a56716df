// The recorder's side of the window: every poll-timer tick runs one pass of
// the engine's recorder, which appends what the port has queued to the
// record file chosen at the start; the Start button starts and stops it.

#include "mainwindow/main.h"

#include "dialogs/ProgressStrip.h"
#include "dialogs/RecordOptionsUnit.h"
#include "rtl/FileStream.h"
#include "widgets/Application.h"
#include "widgets/UiServices.h"

#include <QSocketNotifier>

void TMainForm::PollTimerTimer(QObject* /*Sender*/)
{
    if (!PollRecording() && IsRecording()) StartRecBtnClick(StartRecBtn);
}

bool TMainForm::PollRecording()
{
    if (!IsRecording()) return true;
    const TPassResult result = FRecorder.Pass(FComm.get());
    FollowDeviceWatch();
    switch (result) {
    case TPassResult::Going:
    case TPassResult::Waiting:
        // Waiting for a vanished device, the recording stays on.
        UpdateStatusBar();
        return true;
    case TPassResult::WriteFailed:
        // Stop before the default error handler's box opens: the timer ticks
        // on inside its loop, and a running recording would fail again and
        // again.
        StartRecBtnClick(StartRecBtn);
        throw EWriteError(FRecorder.LastError());
    case TPassResult::Halted:
    case TPassResult::FileOpenFailed: break;
    }
    return false;
}

void TMainForm::FollowDeviceWatch()
{
    const intptr_t handle = FRecorder.DeviceWatchHandle();
    if (FDeviceWatchNotifier && FDeviceWatchNotifier->socket() == handle) return;
    delete FDeviceWatchNotifier;
    FDeviceWatchNotifier = nullptr;
    if (handle < 0) return;
    FDeviceWatchNotifier = new QSocketNotifier(static_cast<qintptr>(handle), QSocketNotifier::Read, this);
    // The next pass at once: the device may be back.
    BindEvent(FDeviceWatchNotifier, &QSocketNotifier::activated, this, &TMainForm::PollTimerTimer);
}

void TMainForm::ResumeBoxClick(QObject* /*Sender*/)
{
    FRecordOptions.Resume = ResumeBox->isChecked();
    // A running recording follows it from its next pass.
    FRecorder.SetOptions(FRecordOptions);
    SaveRecordOptions(FRecordOptions);
}

void TMainForm::RecordOptionsBtnClick(QObject* /*Sender*/)
{
    TRecordOptionsForm form(this);
    if (form.Execute(FRecordOptions) != mrOk) return;
    FRecorder.SetOptions(FRecordOptions);
    SaveRecordOptions(FRecordOptions);
}

void TMainForm::FlushTiming()
{
    FRecorder.FlushTiming();
}

void TMainForm::StartRecBtnClick(QObject* /*Sender*/)
{
    if (StartRecBtn->Tag != 0) {
        // Nothing is open between passes: there is no file to close.
        StartRecBtn->Tag = 0;
        StartRecBtn->setText(QStringLiteral("&Start"));
        RecordProgress->End();
        FRecorder.Stop();
        FollowDeviceWatch();
        UpdateStatusBar();
        return;
    }
    // The file is neither opened nor emptied here: the first pass with data
    // creates it or appends to it.
    if (!OpenRecordDlg.Execute()) return;
    if (IsPlayingBack() && SameFile(OpenRecordDlg.FileName.toStdString(), FPlayer.FileName())) {
        ShowErrorBox(QStringLiteral("The selected file is being played back!"),
                     QStringLiteral("Recording into %1 would change it while it is being sent. Choose another file, "
                                    "or cancel the playback first.")
                         .arg(OpenRecordDlg.FileName));
        return;
    }
    FRecordFileName = OpenRecordDlg.FileName;
    // The settings the port was opened with are the recording's.
    FRecorder.Start(FRecordFileName.toStdString(), FComm ? RecordedLineSettings(*FComm) : FPortSettings,
                    FRecordOptions);
    StartRecBtn->Tag = 1;
    StartRecBtn->setText(QStringLiteral("&Cancel"));
    UpdateStatusBar();

    const TNumberFormat format = TProgressStrip::SystemNumberFormat();
    RecordProgress->Begin(
        [this, format] { RecordProgress->Show(-1, QString::fromStdString(FRecorder.ProgressText(format))); });
}
