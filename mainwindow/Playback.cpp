// Playback: the bytes of a file go out of the open port, unpaced, with a
// pause after every so many bytes or after each special byte, or as recorded
// (each chunk when its time in the timing file comes). A playback runs as a
// loop inside the Playback button's click handler, pumping window events
// after every step and sleeping in the event loop while it waits.

#include "mainwindow/main.h"

#include "dialogs/PBCfgUnit.h"
#include "dialogs/ProgressStrip.h"
#include "rtl/Clock.h"
#include "rtl/FileStream.h"
#include "rtl/SysUtils.h"
#include "widgets/UiServices.h"

#include <QCoreApplication>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <optional>
#include <thread>

namespace {

// A step offers at most this many bytes to the port.
constexpr int64_t PlaybackBlockSize = 1028;

QString Q(const std::string& text)
{
    return QString::fromStdString(text);
}

// A port that takes nothing gives no event to wake on: look again this
// often.
constexpr int HeldLinePollMs = 1;
// The end of a wait that is slept outright, past the event loop's
// millisecond timers.
constexpr int64_t FinalSleepNs = 2000000;
// The longest single sleep; a longer wait sleeps again.
constexpr int64_t LongestSleepMs = 60000;
// Bytes of the file the time-left estimate of a type 2 playback counts per
// progress update, looking for special bytes.
constexpr int64_t SpecialCountSlice = 4 * 1024 * 1024;

// Sleeps in the event loop until `wakeNs` (MonotonicNs) or the next window
// event, whichever comes first; a short look when there is no time to wait
// for. Qt's timers count whole milliseconds, so the event loop sleeps until
// a millisecond or two before the due time and the last stretch is slept
// outright (the window waits that long at most). The step looks at the clock
// again, so a wait is never cut short.
void WaitForWindowEvents(int64_t wakeNs)
{
    int64_t ms = HeldLinePollMs;
    if (wakeNs != 0) {
        const int64_t leftNs = wakeNs - MonotonicNs();
        if (leftNs <= 0)
            return;
        if (leftNs <= FinalSleepNs) {
            std::this_thread::sleep_for(std::chrono::nanoseconds(leftNs));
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

// Nanoseconds of a pause of `seconds`, as a double: a delay from the
// settings file may be far beyond what 64 bits of nanoseconds hold.
double PauseNs(double seconds)
{
    return seconds * 1e9;
}

} // namespace

void TMainForm::PlaybackBtnClick(QObject* /*Sender*/)
{
    if (PlaybackBtn->Tag != 0) {
        // The running loop notices at its next test and finishes.
        PlaybackBtn->Tag = 0;
        LogPlaybackMsg(QStringLiteral("Playback cancelled"));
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
    // Held for the whole playback; no other opener gets it meanwhile.
    std::optional<TFileStream> stream;
    try {
        stream.emplace(fileName.toStdString(), TFileMode::fmOpenRead);
    } catch (const EStreamError&) {
        LogPlaybackMsg(QStringLiteral("Could not open the file ") + fileName);
        return;
    }
    const TPlaybackOptions& options = FPlaybackOptions;
    FReplaySchedule.clear();
    if (options.PlaybackType == 3) {
        // Nothing is sent without a timing file that describes this file.
        const TTimingCheck check = ReadTimingFile(fileName.toStdString(), stream->Size());
        if (!check.Ok) {
            LogPlaybackMsg(Q(check.Reason));
            return;
        }
        FReplaySchedule = ReplaySchedule(check.File);
    }
    LogPlaybackMsg(QStringLiteral("Playback started for file ") + fileName);
    FReplayStartNs = MonotonicNs();
    FReplayNext = 0;
    FWakeNs = 0;
    FLastDelayNs = 0;
    FCharsSinceDelay = 0;
    FBytesSent = 0;
    FSpecialsSent = 0;
    PlaybackSettingsBtn->setEnabled(false);
    PlaybackBtn->Tag = 1;
    PlaybackBtn->setText(QStringLiteral("&Cancel"));

    const auto finish = [&] {
        // The progress update reads the stream: it ends first.
        PlaybackProgress->End();
        PlaybackBtn->setText(QStringLiteral("&Playback"));
        PlaybackSettingsBtn->setEnabled(true);
        stream.reset();
        UpdateStatusBar();
    };
    try {
        StartPlaybackProgress(*stream);
        while (PlaybackBtn->Tag == 1) {
            const uint64_t sentBefore = FBytesSent;
            const bool goOn = PlaybackStep(*stream);
            if (!goOn) {
                if (stream->Position() == stream->Size())
                    LogPlaybackMsg(QStringLiteral("Playback done! ") + Q(UIntToStr(FBytesSent))
                                   + QStringLiteral(" bytes sent"));
                PlaybackBtn->Tag = 0;
            }
            UpdateStatusBar();
            QCoreApplication::processEvents();
            // Nothing sent: a pause is running or the port took nothing.
            if (goOn && FBytesSent == sentBefore && PlaybackBtn->Tag == 1)
                WaitForWindowEvents(FWakeNs);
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
    const int64_t size = stream.Size();
    const int64_t position = stream.Position();
    if (position == size)
        return false;
    // A vanished device closes the port object: nothing may be sent any more.
    if (!FComm || !FComm->IsOpen())
        return false;

    const TPlaybackOptions& options = FPlaybackOptions;
    const uint8_t type = options.PlaybackType;
    FWakeNs = 0;
    if ((type == 1 || type == 2) && FLastDelayNs != 0) {
        const int64_t now = MonotonicNs();
        const double leftNs = PauseNs(options.DelayInSecs) - static_cast<double>(now - FLastDelayNs);
        if (leftNs > 0) {
            // A pause is running.
            FWakeNs = now + static_cast<int64_t>(std::min(std::ceil(leftNs), 1e12));
            return true;
        }
    }

    int64_t n = 0;
    switch (type) {
    case 0:
    case 2:
        n = std::min(size - position, PlaybackBlockSize);
        break;
    case 1:
        n = std::min({static_cast<int64_t>(options.CharCount - FCharsSinceDelay), size - position,
                      PlaybackBlockSize});
        break;
    case 3: {
        // Chunks already sent (in full) are behind us.
        while (FReplayNext < FReplaySchedule.size()
               && FReplaySchedule[FReplayNext].Offset + FReplaySchedule[FReplayNext].Length <= position)
            ++FReplayNext;
        int64_t chunkEnd = size;
        if (FReplayNext < FReplaySchedule.size()) {
            const TReplayChunk& chunk = FReplaySchedule[FReplayNext];
            // Due times count from the playback's start, so that a late
            // chunk does not move the ones after it.
            const int64_t dueNs = FReplayStartNs + chunk.DueMicros * 1000;
            if (MonotonicNs() < dueNs) {
                FWakeNs = dueNs;
                return true;
            }
            chunkEnd = chunk.Offset + chunk.Length;
        }
        n = std::min({chunkEnd - position, size - position, PlaybackBlockSize});
        break;
    }
    default:
        n = 0;
        break;
    }
    if (n <= 0)
        return false;

    // One byte per read, so that a block ends right after the special byte.
    uint8_t buffer[PlaybackBlockSize];
    int32_t k = 0;
    bool special = false;
    while (k < n && stream.Read(&buffer[k], 1) == 1) {
        ++k;
        if (type == 2 && buffer[k - 1] == options.SpecialChar) {
            special = true;
            break;
        }
    }

    const int32_t w = std::clamp(FComm->WriteData(buffer, k), 0, k);
    FBytesSent += static_cast<uint64_t>(w);
    if (w < k) {
        // The rest, a special byte among it, goes again in a later step.
        stream.SetPosition(stream.Position() - (k - w));
        special = false;
    }

    if (type == 1) {
        FCharsSinceDelay += static_cast<uint32_t>(w);
        if (FCharsSinceDelay >= options.CharCount) {
            FLastDelayNs = MonotonicNs();
            FCharsSinceDelay = 0;
        }
    } else if (type == 2 && special) {
        FLastDelayNs = MonotonicNs();
        ++FSpecialsSent;
    }

    if (w > 0)
        LogPlaybackMsg(DataPreview(QStringLiteral("Data sent - "), buffer, w)
                       + (w > 8 ? QStringLiteral("...") : QString()));
    return true;
}

double TMainForm::PauseLeftSecs() const
{
    const uint8_t type = FPlaybackOptions.PlaybackType;
    if ((type != 1 && type != 2) || FLastDelayNs == 0)
        return 0.0;
    const double leftNs = PauseNs(FPlaybackOptions.DelayInSecs) - static_cast<double>(MonotonicNs() - FLastDelayNs);
    return std::max(leftNs / 1e9, 0.0);
}

void TMainForm::StartPlaybackProgress(TFileStream& stream)
{
    const TPlaybackOptions& options = FPlaybackOptions;
    const int64_t size = stream.Size();
    // As recorded, the time left is the schedule's; the rate is over all of
    // the time, waits included.
    const uint8_t pacedType = options.PlaybackType == 3 ? 0 : options.PlaybackType;
    FPlaybackProgress.Start(TProgressStrip::ClockSeconds(), size,
                            TPlaybackPacing{pacedType, options.CharCount, options.DelayInSecs});
    // Type 2: the pauses still to come are the special bytes before the
    // file's last byte, counted a slice per update.
    FSpecialCounter.Start(options.SpecialChar, options.PlaybackType == 2 ? size - 1 : 0);
    const int64_t lastDueMicros = FReplaySchedule.empty() ? 0 : FReplaySchedule.back().DueMicros;
    const TNumberFormat format = TProgressStrip::SystemNumberFormat();
    PlaybackProgress->Begin([this, &stream, lastDueMicros, format] {
        const bool asRecorded = FPlaybackOptions.PlaybackType == 3;
        if (FPlaybackOptions.PlaybackType == 2 && !FSpecialCounter.Done()) {
            FSpecialCounter.CountSome(stream, SpecialCountSlice);
            if (const std::optional<int64_t> count = FSpecialCounter.Count())
                FPlaybackProgress.SetSpecialCount(*count);
        }
        FPlaybackProgress.Add(TProgressStrip::ClockSeconds(), stream.Position(), FSpecialsSent, PauseLeftSecs());
        std::string text;
        if (asRecorded) {
            const int64_t now = MonotonicNs();
            const double left = std::max(static_cast<double>(lastDueMicros * 1000 - (now - FReplayStartNs)) / 1e9,
                                         0.0);
            const bool waiting = FWakeNs != 0 && now < FWakeNs;
            text = PlaybackProgressText(FPlaybackProgress.Position(), FPlaybackProgress.FileSize(),
                                        FPlaybackProgress.Rate(), waiting,
                                        FPlaybackProgress.Position() < FPlaybackProgress.FileSize()
                                            ? std::optional<double>(left)
                                            : std::optional<double>(0.0),
                                        format);
        } else {
            text = FPlaybackProgress.Text(format);
        }
        PlaybackProgress->Show(FPlaybackProgress.Permille(), Q(text));
    });
}

void TMainForm::PlaybackSettingsBtnClick(QObject* /*Sender*/)
{
    if (PBCfgForm && PBCfgForm->Execute(FPlaybackOptions) == mrOk)
        SavePlaybackOptions(FPlaybackOptions);
}
