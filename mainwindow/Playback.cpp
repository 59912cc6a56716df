// Playback: the bytes of a file go out of the open port, unpaced or with a
// pause after every so many bytes or after each special byte. A playback
// runs as a loop inside the Playback button's click handler, pumping window
// events after every step.

#include "mainwindow/main.h"

#include "dialogs/PBCfgUnit.h"
#include "rtl/FileStream.h"
#include "rtl/SysUtils.h"
#include "widgets/UiServices.h"

#include <QCoreApplication>

#include <algorithm>
#include <optional>

namespace {

// A step offers at most this many bytes to the port.
constexpr int64_t PlaybackBlockSize = 1028;

QString Q(const std::string& text)
{
    return QString::fromStdString(text);
}

// Handles window events as they come, for 1 ms at most: a pause or a held
// line must not keep a core busy.
void WaitForWindowEvents()
{
    QTimer wakeUp;
    wakeUp.setSingleShot(true);
    wakeUp.setTimerType(Qt::PreciseTimer);
    wakeUp.start(1);
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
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
    LogPlaybackMsg(QStringLiteral("Playback started for file ") + fileName);
    FLastDelayTime = 0;
    FCharsSinceDelay = 0;
    FBytesSent = 0;
    PlaybackSettingsBtn->setEnabled(false);
    PlaybackBtn->Tag = 1;
    PlaybackBtn->setText(QStringLiteral("&Cancel"));

    const auto finish = [&] {
        PlaybackBtn->setText(QStringLiteral("&Playback"));
        PlaybackSettingsBtn->setEnabled(true);
        stream.reset();
        UpdateStatusBar();
    };
    try {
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
                WaitForWindowEvents();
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
    if ((type == 1 || type == 2) && Now() < FLastDelayTime + options.DelayInSecs / 86400)
        return true;  // a pause is running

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
            FLastDelayTime = Now();
            FCharsSinceDelay = 0;
        }
    } else if (type == 2 && special) {
        FLastDelayTime = Now();
    }

    if (w > 0)
        LogPlaybackMsg(DataPreview(QStringLiteral("Data sent - "), buffer, w)
                       + (w > 8 ? QStringLiteral("...") : QString()));
    return true;
}

void TMainForm::PlaybackSettingsBtnClick(QObject* /*Sender*/)
{
    if (PBCfgForm && PBCfgForm->Execute(FPlaybackOptions) == mrOk)
        SavePlaybackOptions(FPlaybackOptions);
}
