// Playback's side of the window: the engine's player sends the bytes of a
// file out of the open port, unpaced, with a pause after every so many bytes
// or after each special byte, or as recorded. A playback runs as a loop
// inside the Playback button's click handler, one step of the player at a
// time, pumping window events between steps (except just before a chunk
// played as recorded is due) and sleeping in the event loop while it waits.

#include "mainwindow/main.h"

#include "dialogs/PBCfgUnit.h"
#include "dialogs/ProgressStrip.h"
#include "rtl/Clock.h"
#include "rtl/FileStream.h"
#include "widgets/UiServices.h"

#include <QCoreApplication>

#include <algorithm>

namespace {

// A port that takes nothing gives no event to wake on: look again this
// often.
constexpr int HeldLinePollMs = 1;
// The end of a wait that is slept outright, window events held: a repaint or
// another handler run from the event loop may take a few milliseconds, and
// Qt's timers count whole milliseconds. A send due sooner than this after a
// step also waits with the events held.
constexpr int64_t FinalSleepNs = 10'000'000;
// Events wait at most this long for sends that keep coming due in a moment.
constexpr int64_t LongestHoldNs = 50'000'000;
// The longest single sleep; a longer wait sleeps again.
constexpr int64_t LongestSleepMs = 60000;

// Sleeps in the event loop until `wakeNs` (MonotonicNs) or the next window
// event, whichever comes first; a short look when there is no time to wait
// for. The event loop sleeps until FinalSleepNs before the due time and the
// last stretch is slept outright (SleepUntilNs: the window waits that long at
// most). The step looks at the clock again, so a wait is never cut short.
void WaitForWindowEvents(int64_t wakeNs)
{
    int64_t ms = HeldLinePollMs;
    if (wakeNs != 0) {
        const int64_t leftNs = wakeNs - MonotonicNs();
        if (leftNs <= 0)
            return;
        if (leftNs <= FinalSleepNs) {
            SleepUntilNs(wakeNs);
            return;
        }
        ms = std::min((leftNs - FinalSleepNs) / 1000000, LongestSleepMs);
    }
    QTimer wakeUp;
    wakeUp.setSingleShot(true);
    wakeUp.setTimerType(Qt::PreciseTimer);
    wakeUp.start(static_cast<int>(std::max<int64_t>(ms, 1)));
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

} // namespace

void TMainForm::PlaybackBtnClick(QObject* /*Sender*/)
{
    if (PlaybackBtn->Tag != 0) {
        // The running loop notices at its next test and finishes.
        PlaybackBtn->Tag = 0;
        FPlayer.Cancel();
        UpdateStatusBar();
        return;
    }

    if (!OpenPlaybackDlg.Execute())
        return;
    const QString fileName = OpenPlaybackDlg.FileName;
    if (!FileExists(fileName.toStdString())) {
        ShowErrorBox(QStringLiteral("The selected file name does not exist!"));
        return;
    }
    if (IsRecording() && SameFile(fileName.toStdString(), FRecordFileName.toStdString())) {
        ShowErrorBox(QStringLiteral("The selected file is being recorded!"),
                     QStringLiteral("Playing %1 back would keep the recording from saving what arrives. Choose "
                                    "another file, or stop the recording first.")
                         .arg(fileName));
        return;
    }
    // The player holds the file for the whole playback; no other opener
    // gets it meanwhile.
    if (!FPlayer.Start(fileName.toStdString(), FPlaybackOptions))
        return;
    PlaybackSettingsBtn->setEnabled(false);
    PlaybackBtn->Tag = 1;
    PlaybackBtn->setText(QStringLiteral("&Cancel"));

    const auto finish = [&] {
        // The progress update reads the file: it ends first.
        PlaybackProgress->End();
        PlaybackBtn->setText(QStringLiteral("&Playback"));
        PlaybackSettingsBtn->setEnabled(true);
        FPlayer.Finish();
        UpdateStatusBar();
    };
    try {
        const TNumberFormat format = TProgressStrip::SystemNumberFormat();
        PlaybackProgress->Begin([this, format] {
            const std::string text = FPlayer.ProgressText(format);
            PlaybackProgress->Show(FPlayer.Permille(), QString::fromStdString(text));
        });
        int64_t pumpedNs = MonotonicNs();
        while (PlaybackBtn->Tag == 1) {
            const TStepResult result = FPlayer.Step(FComm.get());
            if (result == TStepResult::Done || result == TStepResult::Ended || result == TStepResult::Failed)
                PlaybackBtn->Tag = 0;
            UpdateStatusBar();
            // As recorded, a chunk due in a moment goes before the window's
            // events (the repaint of the line just logged among them), unless
            // they have waited long enough already.
            const int64_t dueNs = FPlayer.NextDueNs();
            const int64_t now = MonotonicNs();
            if (PlaybackBtn->Tag == 1 && dueNs != 0 && dueNs - now <= FinalSleepNs && now - pumpedNs < LongestHoldNs) {
                SleepUntilNs(dueNs);
                continue;
            }
            QCoreApplication::processEvents();
            pumpedNs = MonotonicNs();
            // Nothing sent: a pause is running or the port took nothing.
            if (result == TStepResult::Waiting && PlaybackBtn->Tag == 1)
                WaitForWindowEvents(FPlayer.WakeNs());
        }
    } catch (...) {
        // A failing playback file ends the playback the ordinary way before
        // the error is shown.
        PlaybackBtn->Tag = 0;
        finish();
        throw;
    }
    finish();
}

bool TMainForm::PlaybackStep(TFileStream& stream)
{
    const TStepResult result = FPlayer.Step(FComm.get(), stream);
    return result == TStepResult::Sent || result == TStepResult::Waiting;
}

double TMainForm::PauseLeftSecs() const
{
    return FPlayer.PauseLeftSecs();
}

void TMainForm::PlaybackSettingsBtnClick(QObject* /*Sender*/)
{
    if (PBCfgForm && PBCfgForm->Execute(FPlaybackOptions) == mrOk)
        SavePlaybackOptions(FPlaybackOptions);
}
