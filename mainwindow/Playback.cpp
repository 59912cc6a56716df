// Playback's side of the window: the engine's player sends the bytes of a
// file out of the open port, unpaced, with a pause after every so many bytes
// or after each special byte, or as recorded. A playback runs as a loop
// inside the Playback button's click handler, one step of the player at a
// time (the schedule of schedule/Scheduler.h says when the next is due),
// processing all pending window events after every step and waiting for
// more in the event loop while nothing is due. Only a chunk played as
// recorded that is due in a moment goes before the window's events.

#include "mainwindow/main.h"

#include "dialogs/PBCfgUnit.h"
#include "dialogs/ProgressStrip.h"
#include "rtl/Clock.h"
#include "rtl/FileStream.h"
#include "schedule/Scheduler.h"
#include "widgets/UiServices.h"

#include <QCoreApplication>

#include <algorithm>

namespace {

// As recorded, the end of a wait for a send is slept outright, window
// events held: a repaint or another handler run from the event loop may take
// a few milliseconds, and Qt's timers count whole milliseconds. A send due
// sooner than this after a step also waits with the events held. The other
// types never hold the events: a pause's end may come a little late.
constexpr int64_t FinalSleepNs = 10'000'000;
// Events wait at most this long for sends that keep coming due in a moment.
constexpr int64_t LongestHoldNs = 50'000'000;
// The longest single wait; a longer one waits again.
constexpr int64_t LongestSleepMs = 60000;

// Waits in the event loop until `due` or the next window event, whichever
// comes first. Only a send due on time (as recorded) has its last
// FinalSleepNs slept outright (SleepUntilNs: the window waits that long at
// most). The step looks at the clock again, so a wait is never cut short.
void WaitForWindowEvents(const TDue& due)
{
    if (due.Kind == TDueKind::Now) return;
    const int64_t leftNs = due.AtNs - MonotonicNs();
    if (leftNs <= 0) return;
    int64_t ms = 0;
    if (due.Kind == TDueKind::OnTime) {
        if (leftNs <= FinalSleepNs) {
            SleepUntilNs(due.AtNs);
            return;
        }
        ms = std::min((leftNs - FinalSleepNs) / 1000000, LongestSleepMs);
    } else {
        // Qt's timers count whole milliseconds: round up, so that the step
        // after the wait finds the pause over.
        ms = std::min((leftNs + 999999) / 1000000, LongestSleepMs);
    }
    QTimer wakeUp;
    wakeUp.setSingleShot(true);
    wakeUp.setTimerType(Qt::PreciseTimer);
    wakeUp.start(static_cast<int>(std::max<int64_t>(ms, 1)));
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

}  // namespace

void TMainForm::PlaybackBtnClick(QObject* /*Sender*/)
{
    if (PlaybackBtn->Tag != 0) {
        // The running loop notices at its next test and finishes.
        PlaybackBtn->Tag = 0;
        FPlayer.Cancel();
        UpdateStatusBar();
        return;
    }

    if (!OpenPlaybackDlg.Execute()) return;
    const QString fileName = OpenPlaybackDlg.FileName;
    if (!FileExists(fileName.toStdString())) {
        ShowErrorBox(QStringLiteral("The selected file name does not exist!"));
        return;
    }
    // The part being written now; a finished part is closed and plays.
    if (IsRecording() && SameFile(fileName.toStdString(), FRecorder.FileName())) {
        ShowErrorBox(QStringLiteral("The selected file is being recorded!"),
                     QStringLiteral("Playing %1 back would keep the recording from saving what arrives. Choose "
                                    "another file, or stop the recording first.")
                         .arg(fileName));
        return;
    }
    // The player holds the file for the whole playback; no other opener
    // gets it meanwhile.
    if (!FPlayer.Start(fileName.toStdString(), FPlaybackOptions)) return;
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
        // The port is asked at every step: a handler run from the events
        // may close it (and then cancels the playback first).
        TScheduler schedule;
        const size_t playback = schedule.AddPlayback(FPlayer, [this] { return FComm.get(); });
        int64_t pumpedNs = MonotonicNs();
        while (PlaybackBtn->Tag == 1) {
            const TStepResult result = schedule.Step(playback);
            if (result == TStepResult::Done || result == TStepResult::Ended || result == TStepResult::Failed)
                PlaybackBtn->Tag = 0;
            UpdateStatusBar();
            // As recorded, a chunk due in a moment goes before the window's
            // events (the repaint of the line just logged among them), unless
            // they have waited long enough already.
            const TDue due = schedule.Due(playback);
            const int64_t now = MonotonicNs();
            if (PlaybackBtn->Tag == 1 && due.Kind == TDueKind::OnTime && due.AtNs - now <= FinalSleepNs
                && now - pumpedNs < LongestHoldNs) {
                SleepUntilNs(due.AtNs);
                continue;
            }
            QCoreApplication::processEvents();
            pumpedNs = MonotonicNs();
            // Nothing due yet: a pause is running, a chunk is not due or the
            // port took nothing.
            if (PlaybackBtn->Tag == 1) WaitForWindowEvents(schedule.Due(playback));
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
    if (PBCfgForm && PBCfgForm->Execute(FPlaybackOptions) == mrOk) SavePlaybackOptions(FPlaybackOptions);
}
