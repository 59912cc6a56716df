#pragma once
// Unit TapUnit: the Tap dialog, beyond the written window. Not modal: it
// starts, shows and stops a tap (tap/Tap.h) of two ports, or on Linux of a
// port and a pseudo-terminal the host program opens instead (the proxy),
// recording every stream of the conversation. The tap runs on the window's
// thread: a timer runs its passes when the scheduler says they are due, and
// the pseudo-terminal's bytes run one at once; no handler waits. Closing the
// dialog (or the window that owns it) stops the tap.

#include "reporting/EngineSink.h"
#include "reporting/Progress.h"
#include "schedule/Scheduler.h"
#include "settings/LoggerTypes.h"
#include "tap/Tap.h"
#include "widgets/ComboBox.h"
#include "widgets/Forms.h"
#include "widgets/OpenDialog.h"

#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QRadioButton>
#include <QTimer>
#include <QTreeWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QSocketNotifier;

// The name a port goes by when two are compared: `path` when the port
// object opens one of its own, else the device the port number resolves
// to, else "COM<n>".
std::string TapDeviceName(int32_t portNbr, const std::string& path = {});

class TTapForm : public QDialog, private TEngineSink {
    Q_OBJECT
public:
    enum class TMode { Proxy, Bridge, Listen };

    // `openDevice` names the device the main window has open (TapDeviceName),
    // empty while none is: the tap refuses it. The ports' lines start as
    // `line`.
    TTapForm(QWidget* parent, std::function<std::string()> openDevice, const TPortSettings& line);
    ~TTapForm() override;

    TMode Mode() const;
    bool Running() const { return FTap != nullptr; }
    // Stopping: the last bytes are still moved and saved.
    bool Stopping() const { return FStopping; }
    // Bytes of stream `index` (0 before any tap) and the tap's stream count.
    uint64_t StreamBytes(size_t index) const;
    size_t StreamCount() const;

    void StartBtnClick(QObject* Sender);
    void StopBtnClick(QObject* Sender);
    void BrowseBtnClick(QObject* Sender);
    void CloseBtnClick(QObject* Sender);
    void ModeClick(QObject* Sender);
    // Stops a running tap at once: one last pass, the files closed.
    void Halt();

    QRadioButton* ProxyBtn;
    QRadioButton* BridgeBtn;
    QRadioButton* ListenBtn;
    QLabel* ModeNoteLabel;
    // Shown where the proxy cannot be made (Windows): why, and what instead.
    QLabel* ProxyNoteLabel;
    QLabel* PortALabel;
    TComboBox* PortACombo;
    QLabel* RateALabel;
    TComboBox* RateACombo;
    QLabel* FrameALabel;
    TComboBox* FrameACombo;
    QLabel* PortBLabel;
    TComboBox* PortBCombo;
    QLabel* RateBLabel;
    TComboBox* RateBCombo;
    QLabel* FrameBLabel;
    TComboBox* FrameBCombo;
    QLabel* PtyLabel;
    QLineEdit* PtyEdit;
    QLabel* NameLabel;
    QLineEdit* NameEdit;
    TButton* BrowseBtn;
    TButton* StartBtn;
    TButton* StopBtn;
    TButton* CloseBtn;
    QTreeWidget* StreamList;
    QLabel* ProgressLabel;
    QLabel* LogLabel;
    QListWidget* LogList;
    TOpenDialog NameDlg;

protected:
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

private:
    struct TPortChoice {
        int32_t PortNbr = 0;
        std::string Path;  // a device path typed in (none: the port number's)
        std::string Name;  // TapDeviceName
    };
    // The port `combo` names; nullopt with a log line saying why not.
    std::optional<TPortChoice> ChosenPort(const TComboBox* combo, const QString& what);
    std::optional<TPortSettings> ChosenLine(const TComboBox* rate, const TComboBox* frame, const QString& what);
    void FillPorts(TComboBox* combo);
    void Log(const QString& line);
    void RecordLog(const std::string& message) override;
    void PlaybackLog(const std::string& message) override;
    void UpdateControls();
    void RunDue();
    void RunPass();
    void ArmPass(int64_t dueNs);
    void Settle();
    void Finish();
    void ShowCounts();

    std::function<std::string()> FOpenDevice;
    std::unique_ptr<TTap> FTap;
    TScheduler FSchedule;
    size_t FTask = 0;
    TTapPassResult FLastResult = TTapPassResult::Going;
    bool FStopping = false;
    int64_t FStopNs = 0;
    int64_t FLastMovedNs = 0;
    QTimer* FPassTimer;
    QTimer* FShowTimer;
    std::vector<QSocketNotifier*> FNotifiers;
    std::vector<TRateMeter> FRates;
    TNumberFormat FFormat;
};
