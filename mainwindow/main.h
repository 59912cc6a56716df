#pragma once
// Unit main: the main window. It owns the one serial port object, the
// current settings and the counters of the recorder and of playback; its
// pages are the Serial Config page, the record and playback logs and the
// About page.

#include "dialogs/DevicesUnit.h"
#include "dialogs/Progress.h"
#include "mainwindow/TimingFile.h"
#include "serial/Comm32Pas.h"
#include "settings/LoggerTypes.h"
#include "rtl/Clock.h"
#include "widgets/ComboBox.h"
#include "widgets/Forms.h"
#include "widgets/GroupBox.h"
#include "widgets/OpenDialog.h"
#include "widgets/PageControl.h"
#include "widgets/RadioGroup.h"

#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QStatusBar>
#include <QTimer>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class TFileStream;
class TProgressStrip;

class TMainForm : public QMainWindow {
    Q_OBJECT
public:
    // Builds the controls, then runs FormCreate. `portSources` is where the
    // port device label and the Devices dialog look for devices (tests give
    // a tree of their own).
    explicit TMainForm(QWidget* parent = nullptr, TPortSources portSources = {});
    // Runs FormDestroy first.
    ~TMainForm() override;

    // Event handlers; Sender is the control that raised the event.
    void FormCreate(QObject* Sender);
    void FormDestroy(QObject* Sender);
    void SerialCfgClick(QObject* Sender);
    void OpenPortBtnClick(QObject* Sender);
    void ClosePortBtnClick(QObject* Sender);
    void VmarkWebBtnClick(QObject* Sender);
    void AboutBtnClick(QObject* Sender);
    void StartRecBtnClick(QObject* Sender);
    void PlaybackBtnClick(QObject* Sender);
    void PlaybackSettingsBtnClick(QObject* Sender);
    void PollTimerTimer(QObject* Sender);
    void DevicesBtnClick(QObject* Sender);

    void UpdateStatusBar();
    void ShowPortSettings(TPortSettings settings);
    bool OpenPort();
    void ClosePort();
    bool IsRecording() const;
    bool IsPlayingBack() const;
    void LogRecordMsg(const QString& message);
    void LogPlaybackMsg(const QString& message);

    // One recorder pass: false when recording cannot go on.
    bool PollRecording();
    // Appends what the recorder noted to the timing file; says once in the
    // record log when timing is not kept.
    void FlushTiming();
    // One playback step on the open playback file: false when the playback
    // is over (end of file, nothing may be sent).
    bool PlaybackStep(TFileStream& stream);
    // Seconds of the running pause (types 1 and 2) still to wait; 0 when none.
    double PauseLeftSecs() const;

    // Controls, public so that tests drive the real widgets.
    TPageControl* MainPageCntl;
    QWidget* ConfigSheet;
    QWidget* RecordSheet;
    QWidget* PlaybackSheet;
    QWidget* AboutSheet;

    TRadioGroup* PortRadioGrp;
    TGroupBox* BitRateBox;
    TComboBox* BitRateCombo;
    TRadioGroup* ParityRadioGrp;
    TRadioGroup* StopBitsRadioGrp;
    TRadioGroup* DataLengthRadioGrp;
    TRadioGroup* FlowCntlRadioGrp;
    TButton* OpenPortBtn;
    TButton* ClosePortBtn;
    // Beyond the written page, in its free lower left: which device the
    // selected port opens, and the dialog that maps ports to devices.
    TButton* DevicesBtn;
    TPortDeviceLabel* PortDeviceLabel;

    QPlainTextEdit* RecordLogMemo;
    QFrame* RecordCntlPanel;
    TButton* StartRecBtn;

    QPlainTextEdit* PlaybackLogMemo;
    QFrame* PlaybackCntlPanel;
    TButton* PlaybackSettingsBtn;
    TButton* PlaybackBtn;

    // How far the recording and the playback have come, in the free right
    // part of the two button panels.
    TProgressStrip* RecordProgress = nullptr;
    TProgressStrip* PlaybackProgress = nullptr;

    TButton* AboutBtn;
    TButton* VmarkWebBtn;

    QStatusBar* StatusBar;
    QLabel* StatusPanels[3];

    QTimer* PollTimer;
    TOpenDialog OpenRecordDlg;
    TOpenDialog OpenPlaybackDlg;

    // State (public for the tests' eyes; only the window writes it).
    std::unique_ptr<TCommObject> FComm;
    TPortSettings FPortSettings;
    TPlaybackOptions FPlaybackOptions;
    // Byte counts shown to the user: 64-bit, so that they stay exact past
    // 4 GiB (under two hours at a few Mbit/s).
    uint64_t FBytesSaved = 0;
    QString FRecordFileName;
    // Bytes a pass took from the port but could not save (the record file
    // would not open, or a write failed). They stand for data still queued:
    // the next pass with recording on saves them first; closing the port
    // drops them with the driver's queue.
    std::vector<uint8_t> FUnsavedBytes;
    // When the running pause began, on the monotonic clock (MonotonicNs);
    // 0 = no pause yet.
    int64_t FLastDelayNs = 0;
    uint32_t FCharsSinceDelay = 0;
    uint64_t FBytesSent = 0;

    // Replay as recorded, progress and waits.
    // Keeps NAME.timing beside the record file while recording.
    std::unique_ptr<TTimingWriter> FTimingWriter;
    // When the bytes of FUnsavedBytes arrived (offsets within them).
    std::vector<TCommArrival> FUnsavedArrivals;
    // Playback "As Recorded": the schedule, its next chunk, and when the
    // playback started (MonotonicNs).
    std::vector<TReplayChunk> FReplaySchedule;
    size_t FReplayNext = 0;
    int64_t FReplayStartNs = 0;
    // Set by a playback step that sent nothing: when the next one can send
    // (MonotonicNs), 0 when unknown (the port took nothing).
    int64_t FWakeNs = 0;
    // Special bytes the port took (type 2), for the time left.
    int64_t FSpecialsSent = 0;
    TRateMeter FRecordRate;
    TPlaybackProgress FPlaybackProgress;
    TByteCounter FSpecialCounter;

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    TPortSources FPortSources;

    void CreateControls();
    void CreateConfigSheet();
    QPlainTextEdit* CreateLogPage(QWidget* sheet, const QString& name, QFrame*& panel);
    void CreateAboutSheet();
    void CreateStatusBar();
    // Begins the playback strip's updates on the playback's stream.
    void StartPlaybackProgress(TFileStream& stream);
};

// The time stamp of a log line: the user's short date, a blank, the user's
// time with seconds.
QString LogTimeStamp(const QDateTime& moment);
// Lines of a log as a person counts them: a final empty line does not count.
int LogLineCount(const QPlainTextEdit* memo);
// The preview of a data block in both logs: `text`, then a blank and two
// upper-case hex digits for each of the first eight bytes at most.
QString DataPreview(const QString& text, const uint8_t* data, int32_t count);

// The one main window, created first at start-up.
extern TMainForm* MainForm;
