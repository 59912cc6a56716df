#pragma once
// Unit main: the main window. It owns the one serial port object, the
// current settings, and the engine's recorder and player, which it drives
// and whose log lines it shows; its pages are the Serial Config page, the
// record and playback logs and the About page.

#include "capture/Recorder.h"
#include "dialogs/DevicesUnit.h"
#include "mainwindow/PortDeviceLabel.h"
#include "playback/Player.h"
#include "reporting/EngineSink.h"
#include "rtl/Clock.h"
#include "serial/Comm32Pas.h"
#include "settings/LoggerTypes.h"
#include "widgets/ComboBox.h"
#include "widgets/Forms.h"
#include "widgets/GroupBox.h"
#include "widgets/OpenDialog.h"
#include "widgets/PageControl.h"
#include "widgets/RadioGroup.h"

#include <QCheckBox>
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

class QSocketNotifier;
class TFileStream;
class TProgressStrip;
class TTapForm;
class TViewerForm;

class TMainForm : public QMainWindow, private TEngineSink {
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
    void ViewRecordBtnClick(QObject* Sender);
    void ViewPlaybackBtnClick(QObject* Sender);
    void ResumeBoxClick(QObject* Sender);
    void RecordOptionsBtnClick(QObject* Sender);
    void TapBtnClick(QObject* Sender);

    void UpdateStatusBar();
    // Resume waits only for a device of this machine: the box is disabled
    // (and says why) while the selected port number opens a network port.
    void UpdateResumeBox();
    void ShowPortSettings(TPortSettings settings);
    bool OpenPort();
    void ClosePort();
    bool IsRecording() const;
    bool IsPlayingBack() const;
    void LogRecordMsg(const QString& message);
    void LogPlaybackMsg(const QString& message);

    // One recorder pass: false when recording cannot go on. A write failure
    // stops recording, then raises its error for the default handler's box.
    bool PollRecording();
    // Appends what the recorder noted to the timing file; says once in the
    // record log when timing is not kept.
    void FlushTiming();
    // One playback step on `stream` with the playback's pacing: false when
    // the playback is over (end of file, nothing may be sent). The playback
    // loop steps the player on its own file.
    bool PlaybackStep(TFileStream& stream);
    // Seconds of the running pause (types 1 and 2) still to wait; 0 when none.
    double PauseLeftSecs() const;
    // Opens a viewer window (not modal) for `fileName`, following it when
    // `following`; the main window closes it with itself.
    TViewerForm* OpenViewer(const QString& fileName, bool following = false);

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
    // ... and, right of Devices, the Tap dialog (made on first use), which
    // taps a conversation between two ports or a port and a pty.
    TButton* TapBtn = nullptr;
    TTapForm* TapForm = nullptr;

    QPlainTextEdit* RecordLogMemo;
    QFrame* RecordCntlPanel;
    TButton* StartRecBtn;
    // Beyond the written page, right of the Start button: whether a
    // recording waits for a vanished device to return ([RecordOptions]
    // Resume).
    QCheckBox* ResumeBox = nullptr;
    // ... and the dialog of the other [RecordOptions] (the wait's limit, parts).
    TButton* RecordOptionsBtn;

    QPlainTextEdit* PlaybackLogMemo;
    QFrame* PlaybackCntlPanel;
    TButton* PlaybackSettingsBtn;
    TButton* PlaybackBtn;

    // Beyond the written pages, right of the panels' buttons: a viewer of
    // the recording chosen on the Record page (the part being written, or
    // the last one), and of the file chosen on the Playback page; a file
    // dialog when there is none. They lie over the panels (children of the
    // page control's stack) and stay usable while the port is closed.
    TButton* ViewRecordBtn = nullptr;
    TButton* ViewPlaybackBtn = nullptr;
    TOpenDialog ViewFileDlg;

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

    // State (public for the tests' eyes; only the window and its engine
    // write it).
    std::unique_ptr<TCommObject> FComm;
    TPortSettings FPortSettings;
    TPlaybackOptions FPlaybackOptions;
    TRecordOptions FRecordOptions;
    QString FRecordFileName;
    // The recorder and the player; their log lines come back through
    // RecordLog and PlaybackLog.
    TRecorder FRecorder{*this};
    TPlayer FPlayer{*this};

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    TPortSources FPortSources;
    // While a recording waits for its device: runs a pass as soon as
    // something changes where the device would return.
    QSocketNotifier* FDeviceWatchNotifier = nullptr;
    void FollowDeviceWatch();

    void CreateControls();
    void CreateConfigSheet();
    QPlainTextEdit* CreateLogPage(QWidget* sheet, const QString& name, QFrame*& panel);
    void CreateAboutSheet();
    void CreateStatusBar();

    // The engine's log lines, with the time stamp, in the two logs.
    void RecordLog(const std::string& message) override;
    void PlaybackLog(const std::string& message) override;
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
