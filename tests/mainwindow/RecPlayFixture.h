#pragma once
// The real main window with its port open on a pseudo-terminal (a peer thread
// at the pty's far end) or on the scripted device, files in the test's
// folder, the log lines as the window writes them, and a script that acts
// from inside the event loop (so also inside a running playback, whose loop
// is the caller of the event pump).

#include "tests/mainwindow/MainFormFixture.h"

#include "recordings/TimingFile.h"
#include "rtl/FileStream.h"
#include "serial/FakeCommDriver.h"
#include "tests/support/Peer.h"
#include "tests/support/TestBytes.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QTimer>

#include <deque>
#include <functional>
#include <random>
#include <string>

class TRecPlayTest : public TMainFormTest {
protected:
    void TearDown() override
    {
        Script.clear();
        ScriptTimer.stop();
        Form.reset();
        FakeScope.reset();
        Peer.reset();
        Pty.reset();
        TMainFormTest::TearDown();
    }

    // Opens port 1 on a fresh pty at a bit rate at which a write offers
    // whole blocks, with `ini` (e.g. a [PlaybackOptions] section) stored first.
    void OpenPortOnPty(TPeer::TMode mode = TPeer::TMode::Read, const QString& ini = QString())
    {
        Pty = std::make_unique<TPty>();
        WriteIni(QStringLiteral("[PortSettings]\nBitRate=4000000\n") + ini + DeviceLine(1, *Pty));
        CreateForm();
        Click(Form->OpenPortBtn);
        ASSERT_TRUE(Form->FComm && Form->FComm->IsOpen());
        Peer = std::make_unique<TPeer>(*Pty, mode);
    }

    // A new window on `ini`, its port opened on the scripted device `Fake`
    // (the same device for every window of the test; set it up before).
    void OpenPortOnFake(const QString& ini = QString())
    {
        Form.reset();
        if (!FakeScope) FakeScope = std::make_unique<TFakeCommScope>(Fake);
        WriteIni(ini);
        CreateForm();
        Click(Form->OpenPortBtn);
        ASSERT_TRUE(Form->FComm && Form->FComm->IsOpen());
    }

    static QString PlaybackIni(int type, uint32_t charCount, int specialChar, const char* delay)
    {
        return QStringLiteral("[PlaybackOptions]\nPlaybackType=%1\nCharCount=%2\nSpecialChar=%3\nDelayInSecs=%4\n")
            .arg(type)
            .arg(charCount)
            .arg(specialChar, 2, 16, QLatin1Char('0'))
            .arg(QString::fromLatin1(delay));
    }

    // A file in the test's folder, named as the platform shows it (what the
    // file dialog hands over, and so what the logs show).
    QString PathOf(const QString& name) const { return QDir::toNativeSeparators(TempDir.filePath(name)); }

    QString WriteFile(const QString& name, const std::string& bytes)
    {
        QFile file(PathOf(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes.data(), static_cast<qint64>(bytes.size()));
        return PathOf(name);
    }

    static std::string ReadFile(const QString& path)
    {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) return std::string();
        const QByteArray data = file.readAll();
        return std::string(data.constData(), static_cast<size_t>(data.size()));
    }

    static std::string RandomBytes(size_t count, unsigned seed) { return testkit::RandomBytes(count, seed); }

    // The messages of a log, without their time stamps.
    static QStringList Messages(const QPlainTextEdit* memo)
    {
        QStringList messages;
        for (const QString& line : memo->toPlainText().split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
            const int at = line.indexOf(QStringLiteral(": "));
            messages << (at < 0 ? line : line.mid(at + 2));
        }
        return messages;
    }
    QStringList RecordMessages() const { return Messages(Form->RecordLogMemo); }
    QStringList PlaybackMessages() const { return Messages(Form->PlaybackLogMemo); }

    // The playback log's lines, as the window writes them.
    static QString Started(const QString& path) { return QStringLiteral("Playback started for file ") + path; }
    // As recorded, the line after the start line: the replay's settings.
    static QString Replaying(const QString& settings = QStringLiteral("speed 1, no gap cap, 1 round, from the start"))
    {
        return QStringLiteral("As recorded: ") + settings;
    }
    static QString Sent(const std::string& bytes)
    {
        return QString::fromStdString("Data sent - " + testkit::HexPreview(bytes) + (bytes.size() > 8 ? "..." : ""));
    }
    static QString Done(size_t count) { return QStringLiteral("Playback done! %1 bytes sent").arg(count); }
    static QString Cancelled() { return QStringLiteral("Playback cancelled"); }

    // What the timing file beside the record file `path` says of the record
    // file as it is now.
    static TTimingCheck TimingOf(const QString& path)
    {
        return ReadTimingFile(path.toStdString(), static_cast<int64_t>(ReadFile(path).size()));
    }

    // Handles events until `condition` holds; false after `timeoutMs`.
    static bool WaitUntil(const std::function<bool()>& condition, int timeoutMs = 10000)
    {
        return ProcessEventsUntil(condition, timeoutMs);
    }

    // Appends a script step: once `condition` holds (looked at from the
    // event loop), `action` runs. Steps run in order, each once.
    void When(std::function<bool()> condition, std::function<void()> action)
    {
        if (!ScriptTimer.isActive()) {
            ScriptTimer.disconnect();
            ScriptTimer.setInterval(1);
            QObject::connect(&ScriptTimer, &QTimer::timeout, [this] { RunScript(); });
            ScriptDeadline = QDeadlineTimer(10000);
            ScriptTimer.start();
        }
        Script.push_back({std::move(condition), std::move(action)});
    }
    bool ScriptDone() const { return Script.empty(); }

    // Presses Record's Start and picks `path`.
    void StartRecording(const QString& path)
    {
        Form->MainPageCntl->SetActivePageIndex(1);
        Ui.FileAnswers.push_back(path);
        Click(Form->StartRecBtn);
        ASSERT_EQ(Form->StartRecBtn->Tag, 1);
    }

    // Presses Playback, picks `path` and returns when the playback handler
    // does: the playback runs inside the click. A playback still running
    // after `limitMs` is a failure, and cancelled.
    void Playback(const QString& path, int limitMs = 10000)
    {
        Form->MainPageCntl->SetActivePageIndex(2);
        Ui.FileAnswers.push_back(path);
        // Never leave a playback running forever.
        QTimer watchdog;
        watchdog.setSingleShot(true);
        QObject::connect(&watchdog, &QTimer::timeout, &watchdog, [this] {
            if (Form && Form->IsPlayingBack()) {
                ADD_FAILURE() << "playback still running at its time limit";
                Form->PlaybackBtn->click();
            }
        });
        watchdog.start(limitMs);
        Click(Form->PlaybackBtn);
        EXPECT_TRUE(ScriptDone()) << "the playback ended before its script did";
    }

    // Whether a stream of this program could have the file now (no one
    // holds it).
    static bool FileIsFree(const QString& path)
    {
        try {
            TFileStream stream(path.toStdString(), TFileMode::fmOpenRead);
            return true;
        } catch (const EStreamError&) {
            return false;
        }
    }

    std::unique_ptr<TPty> Pty;
    std::unique_ptr<TPeer> Peer;
    std::shared_ptr<TFakeComm> Fake = std::make_shared<TFakeComm>();

private:
    struct TStep {
        std::function<bool()> Condition;
        std::function<void()> Action;
    };

    void RunScript()
    {
        if (Script.empty()) {
            ScriptTimer.stop();
            return;
        }
        if (ScriptDeadline.hasExpired()) {
            ADD_FAILURE() << "script step still waiting for its condition";
            Script.clear();
            ScriptTimer.stop();
            return;
        }
        if (!Script.front().Condition()) return;
        const TStep step = std::move(Script.front());
        Script.pop_front();
        step.Action();
        if (Script.empty()) ScriptTimer.stop();
    }

    std::deque<TStep> Script;
    QTimer ScriptTimer;
    QDeadlineTimer ScriptDeadline;
    std::unique_ptr<TFakeCommScope> FakeScope;
};
