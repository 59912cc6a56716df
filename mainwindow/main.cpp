#include "mainwindow/main.h"

#include "devices/PortParams.h"
#include "dialogs/AboutUnit.h"
#include "dialogs/DevicesUnit.h"
#include "dialogs/PBCfgUnit.h"
#include "dialogs/ProgressStrip.h"
#include "dialogs/TapUnit.h"
#include "rtl/ExeFolder.h"
#include "rtl/SysUtils.h"
#include "serial/CommFailureText.h"
#include "serial/NetDevice.h"
#include "viewer/ViewerForm.h"
#include "widgets/Application.h"
#include "widgets/UiServices.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>

TMainForm* MainForm = nullptr;

namespace {

QString Q(const std::string& text)
{
    return QString::fromStdString(text);
}

// The Qt parent owns the button, so callers need not delete it. Positions are fixed pixels inside
// the parent; no layout moves them.
TButton* NewButton(const QString& caption, QWidget* parent, int left, int top, int width, int height)
{
    auto* button = new TButton(caption, parent);
    button->setGeometry(left, top, width, height);
    return button;
}

// Keeps `widget` at `place` within `panel`, over it, while the panel's page
// is the one shown. The widget is a child of the page control's stack, not
// of the page, so that it stays usable while the page is disabled (a child
// of a disabled widget takes no input) and the page keeps its enabling.
class TPanelAnchor : public QObject {
public:
    TPanelAnchor(QWidget* panel, QWidget* widget, const QRect& place)
        : QObject(widget),
          FPanel(panel),
          FPage(panel->parentWidget()),
          FWidget(widget),
          FPlace(place)
    {
        panel->installEventFilter(this);
        FPage->installEventFilter(this);
        Follow();
    }
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::Show:
        case QEvent::Hide: Follow(); break;
        default: break;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    void Follow()
    {
        FWidget->setGeometry(FPlace.translated(FPanel->mapTo(FWidget->parentWidget(), QPoint(0, 0))));
        FWidget->setVisible(!FPage->isHidden());
        FWidget->raise();
    }
    QWidget* FPanel;
    QWidget* FPage;
    QWidget* FWidget;
    QRect FPlace;
};

}  // namespace

TMainForm::TMainForm(QWidget* parent, TPortSources portSources)
    : QMainWindow(parent),
      FPortSources(std::move(portSources))
{
    setWindowTitle(QStringLiteral("Vellumark Wirescribe"));
    setFont(DialogFont());
    CreateControls();
    resize(573, 343);
    setMinimumSize(510, 310);
    if (QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());

    OpenRecordDlg.Title = QStringLiteral("Save Data To File");
    OpenRecordDlg.FolderMustExist = true;
    OpenRecordDlg.FileMustExist = false;
    OpenPlaybackDlg.Title = QStringLiteral("Select File to Playback");
    OpenPlaybackDlg.FolderMustExist = true;
    OpenPlaybackDlg.FileMustExist = true;
    ViewFileDlg.Title = QStringLiteral("View Recording");
    ViewFileDlg.FolderMustExist = true;
    ViewFileDlg.FileMustExist = true;

    Application().RunHandler([this] { FormCreate(this); });
}

TMainForm::~TMainForm()
{
    // Runs in the destructor's body, while the buttons, labels and engine members that FormDestroy
    // uses still exist.
    Application().RunHandler([this] { FormDestroy(this); });
}

void TMainForm::CreateControls()
{
    MainPageCntl = new TPageControl(this);
    setCentralWidget(MainPageCntl);

    ConfigSheet = new QWidget;
    RecordSheet = new QWidget;
    PlaybackSheet = new QWidget;
    AboutSheet = new QWidget;
    MainPageCntl->AddPage(ConfigSheet, QStringLiteral("&Serial Config"));
    MainPageCntl->AddPage(RecordSheet, QStringLiteral("&Record"));
    MainPageCntl->AddPage(PlaybackSheet, QStringLiteral("&Playback"));
    MainPageCntl->AddPage(AboutSheet, QStringLiteral("&About"));

    CreateConfigSheet();

    RecordLogMemo = CreateLogPage(RecordSheet, QStringLiteral("Record log"), RecordCntlPanel);
    StartRecBtn = NewButton(QStringLiteral("&Start"), RecordCntlPanel, 9, 8, 75, 25);
    StartRecBtn->setToolTip(QStringLiteral("Click this button to force a new log file to be started"));
    BindEvent(StartRecBtn, &TButton::Click, this, &TMainForm::StartRecBtnClick);
    // Usable with the port closed too: over the panel, not in it.
    ViewRecordBtn = NewButton(QStringLiteral("&View..."), RecordSheet->parentWidget(), 93, 8, 75, 25);
    new TPanelAnchor(RecordCntlPanel, ViewRecordBtn, QRect(93, 8, 75, 25));
    ViewRecordBtn->setAccessibleName(QStringLiteral("View recording"));
    ViewRecordBtn->setAccessibleDescription(QStringLiteral("Open the recording in a viewer window"));
    BindEvent(ViewRecordBtn, &TButton::Click, this, &TMainForm::ViewRecordBtnClick);
    // Additions in the panel's free space, after View in tab order; Alt+W
    // and Alt+O.
    ResumeBox = new QCheckBox(QStringLiteral("Resume &when the device returns"), RecordCntlPanel);
    ResumeBox->setAccessibleName(QStringLiteral("Resume when the device returns"));
    ResumeBox->setAccessibleDescription(
        QStringLiteral("When the device vanishes, wait for it and record on into the same file"));
    // At most as wide as leaves Options... whole in the panel at the window's
    // smallest size (a font far larger than the system's cuts the text).
    ResumeBox->setGeometry(177, 12, std::min(ResumeBox->sizeHint().width(), 219), 17);
    BindEvent(ResumeBox, &QCheckBox::clicked, this, &TMainForm::ResumeBoxClick);
    RecordOptionsBtn =
        NewButton(QStringLiteral("&Options..."), RecordCntlPanel, ResumeBox->geometry().right() + 9, 8, 75, 25);
    RecordOptionsBtn->setAccessibleName(QStringLiteral("Record options"));
    RecordOptionsBtn->setAccessibleDescription(
        QStringLiteral("How long to wait for a vanished device, and when to go on in a new part"));
    BindEvent(RecordOptionsBtn, &TButton::Click, this, &TMainForm::RecordOptionsBtnClick);
    RecordProgress = new TProgressStrip(RecordCntlPanel, RecordOptionsBtn->geometry().right() + 9, false,
                                        QStringLiteral("Record progress"));

    PlaybackLogMemo = CreateLogPage(PlaybackSheet, QStringLiteral("Playback log"), PlaybackCntlPanel);
    PlaybackSettingsBtn = NewButton(QStringLiteral("Se&ttings"), PlaybackCntlPanel, 9, 8, 75, 25);
    BindEvent(PlaybackSettingsBtn, &TButton::Click, this, &TMainForm::PlaybackSettingsBtnClick);
    PlaybackBtn = NewButton(QStringLiteral("&Playback"), PlaybackCntlPanel, 93, 8, 75, 25);
    BindEvent(PlaybackBtn, &TButton::Click, this, &TMainForm::PlaybackBtnClick);
    ViewPlaybackBtn = NewButton(QStringLiteral("&View..."), PlaybackSheet->parentWidget(), 177, 8, 75, 25);
    new TPanelAnchor(PlaybackCntlPanel, ViewPlaybackBtn, QRect(177, 8, 75, 25));
    ViewPlaybackBtn->setAccessibleName(QStringLiteral("View playback file"));
    ViewPlaybackBtn->setAccessibleDescription(QStringLiteral("Open the playback file in a viewer window"));
    BindEvent(ViewPlaybackBtn, &TButton::Click, this, &TMainForm::ViewPlaybackBtnClick);
    PlaybackProgress = new TProgressStrip(PlaybackCntlPanel, 260, true, QStringLiteral("Playback progress"));
    // In tab order where they stand in their panels.
    setTabOrder(StartRecBtn, ViewRecordBtn);
    setTabOrder(ViewRecordBtn, ResumeBox);
    setTabOrder(PlaybackBtn, ViewPlaybackBtn);

    CreateAboutSheet();
    CreateStatusBar();

    MainPageCntl->SetPageEnabled(RecordSheet, false);
    MainPageCntl->SetPageEnabled(PlaybackSheet, false);

    PollTimer = new QTimer(this);
    PollTimer->setInterval(200);
    BindEvent(PollTimer, &QTimer::timeout, this, &TMainForm::PollTimerTimer);
}

void TMainForm::CreateConfigSheet()
{
    // Created in tab order.
    PortRadioGrp = new TRadioGroup(QStringLiteral(" Co&mm Port "), {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10"},
                                   5, ConfigSheet);
    PortRadioGrp->setGeometry(8, 8, 217, 81);
    PortRadioGrp->SetItemIndex(0);

    BitRateBox = new TGroupBox(QStringLiteral(" &Bit Rate "), ConfigSheet);
    BitRateBox->setGeometry(232, 8, 249, 81);
    BitRateCombo = new TComboBox(BitRateBox);
    // The typed text is the bit rate: no completion, no new list items.
    BitRateCombo->MakeEditableWithoutCompletion();
    BitRateCombo->setInsertPolicy(QComboBox::NoInsert);
    BitRateCombo->addItems({"300", "1200", "2400", "4800", "9600", "19200", "38400", "57600", "115200"});
    BitRateCombo->setEditText(QStringLiteral("9600"));
    BitRateCombo->setGeometry(45, 32, 145, 21);
    BitRateCombo->setToolTip(QStringLiteral("Enter bit rate, or select a predefined one from the drop-down list."));
    BitRateCombo->setAccessibleName(QStringLiteral("Bit rate"));

    ParityRadioGrp = new TRadioGroup(QStringLiteral(" &Parity "), {"None", "Odd", "Even"}, 1, ConfigSheet);
    ParityRadioGrp->setGeometry(8, 96, 105, 97);
    ParityRadioGrp->SetItemIndex(0);

    StopBitsRadioGrp = new TRadioGroup(QStringLiteral(" &Stop Bits "), {"1", "1 1/2", "2"}, 1, ConfigSheet);
    StopBitsRadioGrp->setGeometry(120, 96, 105, 97);
    StopBitsRadioGrp->SetItemIndex(0);

    DataLengthRadioGrp = new TRadioGroup(QStringLiteral(" Data Length "), {"7 Bits", "8 Bits"}, 1, ConfigSheet);
    DataLengthRadioGrp->setGeometry(232, 96, 113, 97);
    DataLengthRadioGrp->SetItemIndex(1);

    // Each caption names what its code sets up: 1 is the hardware handshake,
    // 2 is XON/XOFF (the codes stored in the settings file keep that meaning).
    FlowCntlRadioGrp =
        new TRadioGroup(QStringLiteral(" &Flow Control "), {"None", "CTS / RTS", "Xon / Xoff"}, 1, ConfigSheet);
    FlowCntlRadioGrp->setGeometry(352, 96, 129, 97);
    FlowCntlRadioGrp->SetItemIndex(0);

    OpenPortBtn = NewButton(QStringLiteral("Open Port"), ConfigSheet, 322, 205, 75, 25);
    ClosePortBtn = NewButton(QStringLiteral("Close Port"), ConfigSheet, 405, 205, 75, 25);
    ClosePortBtn->setEnabled(false);

    for (TRadioGroup* group : {PortRadioGrp, ParityRadioGrp, StopBitsRadioGrp, DataLengthRadioGrp, FlowCntlRadioGrp})
        BindEvent(group, &TRadioGroup::Click, this, &TMainForm::SerialCfgClick);
    BindEvent(BitRateBox, &TGroupBox::Click, this, &TMainForm::SerialCfgClick);
    BindEvent(OpenPortBtn, &TButton::Click, this, &TMainForm::OpenPortBtnClick);
    BindEvent(ClosePortBtn, &TButton::Click, this, &TMainForm::ClosePortBtnClick);

    // Additions in the free lower left, last in tab order. Alt+D is free.
    DevicesBtn = NewButton(QStringLiteral("&Devices..."), ConfigSheet, 8, 205, 75, 25);
    DevicesBtn->setAccessibleName(QStringLiteral("Devices"));
    DevicesBtn->setAccessibleDescription(QStringLiteral("List the serial devices and map port numbers to them"));
    BindEvent(DevicesBtn, &TButton::Click, this, &TMainForm::DevicesBtnClick);
    PortDeviceLabel = new TPortDeviceLabel(ConfigSheet, FPortSources);
    PortDeviceLabel->setGeometry(8, 238, 473, 17);
    connect(PortDeviceLabel, &TPortDeviceLabel::Changed, this, [this] { UpdateResumeBox(); });
    // Right of Devices, after it in tab order. Alt+T is free on the page.
    TapBtn = NewButton(QStringLiteral("&Tap..."), ConfigSheet, 91, 205, 75, 25);
    TapBtn->setAccessibleName(QStringLiteral("Tap"));
    TapBtn->setAccessibleDescription(
        QStringLiteral("Record both sides of a conversation: a proxy, a bridge of two ports, or listening"));
    BindEvent(TapBtn, &TButton::Click, this, &TMainForm::TapBtnClick);
    setTabOrder(DevicesBtn, TapBtn);
}

// Fills a sheet with a log above a button panel. The log is returned and the panel comes back
// through the reference; both are children of the sheet, which owns them.
QPlainTextEdit* TMainForm::CreateLogPage(QWidget* sheet, const QString& name, QFrame*& panel)
{
    auto* layout = new QVBoxLayout(sheet);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* memo = new QPlainTextEdit(sheet);
    memo->setAccessibleName(name);
    memo->setLineWrapMode(QPlainTextEdit::NoWrap);
    memo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // A log that runs for days must not keep every edit for undo.
    memo->setUndoRedoEnabled(false);
    // Stretch 1 gives the log all spare height; the panel below keeps its fixed 42 pixels.
    layout->addWidget(memo, 1);

    panel = new QFrame(sheet);
    panel->setFrameStyle(QFrame::WinPanel | QFrame::Sunken);
    panel->setFixedHeight(42);
    layout->addWidget(panel);
    return memo;
}

void TMainForm::CreateAboutSheet()
{
    AboutBtn = NewButton(QStringLiteral("&About Wirescribe"), AboutSheet, 32, 24, 161, 25);
    BindEvent(AboutBtn, &TButton::Click, this, &TMainForm::AboutBtnClick);
    VmarkWebBtn = NewButton(QStringLiteral("Visit Vellumark on the Web"), AboutSheet, 32, 64, 161, 25);
    BindEvent(VmarkWebBtn, &TButton::Click, this, &TMainForm::VmarkWebBtnClick);
}

void TMainForm::CreateStatusBar()
{
    StatusBar = new QStatusBar(this);
    StatusBar->setFixedHeight(20);
    setStatusBar(StatusBar);
    // The order fixes the panel indices that UpdateStatusBar writes to: 0 port, 1 recording, 2
    // playback.
    const char* const startTexts[3] = {" Port Closed", " Recording Off", " Playback Off"};
    for (int i = 0; i < 3; ++i) {
        StatusPanels[i] = new QLabel(QString::fromLatin1(startTexts[i]), StatusBar);
        StatusPanels[i]->setFixedWidth(155);
        StatusPanels[i]->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        StatusBar->addWidget(StatusPanels[i]);
    }
}

void TMainForm::FormCreate(QObject* /*Sender*/)
{
    OpenRecordDlg.InitialDir = Q(ExeFolder());
    OpenPlaybackDlg.InitialDir = Q(ExeFolder());
    ViewFileDlg.InitialDir = Q(ExeFolder());
    // A file of hundreds of megabytes is no settings file: it is not read
    // (the defaults apply) and no save replaces it.
    const std::string tooLarge = SettingsFileTooLargeText();
    if (!tooLarge.empty())
        ShowErrorBox(Q(tooLarge), QStringLiteral("The settings take their defaults, and changes to them cannot be "
                                                 "saved until the file is moved away or made smaller."));
    LoadPortSettings(FPortSettings);
    ShowPortSettings(FPortSettings);
    try {
        LoadPlaybackOptions(FPlaybackOptions);
    } catch (const EReplayOptionError& error) {
        // A malformed replay setting has taken its default; every other
        // option is as stored.
        Application().HandleException(error);
    } catch (const EConvertError& error) {
        // A malformed stored option must not leave the window half made:
        // show it, use the defaults and finish start-up.
        FPlaybackOptions = TPlaybackOptions();
        Application().HandleException(error);
    }
    LoadRecordOptions(FRecordOptions);
    ResumeBox->setChecked(FRecordOptions.Resume);
    UpdateResumeBox();
    MainPageCntl->SetActivePageIndex(0);
    UpdateStatusBar();
    PollTimer->start();
}

void TMainForm::FormDestroy(QObject* /*Sender*/)
{
    if (TapForm) TapForm->Halt();
    if (IsRecording()) StartRecBtnClick(StartRecBtn);
    if (IsPlayingBack()) PlaybackBtnClick(PlaybackBtn);
    ClosePortBtnClick(this);
}

// Works on a copy: FormCreate passes FPortSettings itself, which SerialCfgClick overwrites, so a
// change to the member while the controls are being filled cannot alter the values still to be
// shown.
void TMainForm::ShowPortSettings(TPortSettings settings)
{
    // Port numbers count from 1 and list positions from 0: port 3 selects index 2. SerialCfgClick
    // adds the 1 back.
    PortRadioGrp->SetItemIndex(static_cast<int>(settings.PortNbr) - 1);
    BitRateCombo->setEditText(Q(UIntToStr(settings.BitRate)));
    ParityRadioGrp->SetItemIndex(settings.Parity);
    StopBitsRadioGrp->SetItemIndex(settings.StopBits);
    FlowCntlRadioGrp->SetItemIndex(settings.FlowCntl);
    // Just two lengths can be shown: 7 selects the first item, and any other value is shown as 8
    // bits.
    DataLengthRadioGrp->SetItemIndex(settings.DataLength == 7 ? 0 : 1);
    PortDeviceLabel->SetPortNbr(settings.PortNbr);
}

// Reads the whole page into FPortSettings and saves it. A port that is already open keeps the
// parameters it was created with; the new ones apply from the next OpenPort.
void TMainForm::SerialCfgClick(QObject* /*Sender*/)
{
    FPortSettings.PortNbr = static_cast<uint16_t>(PortRadioGrp->ItemIndex() + 1);
    PortDeviceLabel->SetPortNbr(FPortSettings.PortNbr);
    FPortSettings.BitRate = static_cast<uint32_t>(StrToInt(BitRateCombo->currentText().toStdString()));
    // Parity, stop bits and flow control are stored as list positions, so reordering the captions
    // would change what saved settings mean.
    FPortSettings.Parity = static_cast<uint8_t>(ParityRadioGrp->ItemIndex());
    FPortSettings.StopBits = static_cast<uint8_t>(StopBitsRadioGrp->ItemIndex());
    FPortSettings.FlowCntl = static_cast<uint8_t>(FlowCntlRadioGrp->ItemIndex());
    FPortSettings.DataLength = DataLengthRadioGrp->ItemIndex() == 0 ? 7 : 8;
    SavePortSettings(FPortSettings);
}

bool TMainForm::OpenPort()
{
    if (FComm) ClosePort();
    FComm = std::make_unique<TCommObject>(CommParamsOf(FPortSettings));
    const uint8_t result = FComm->Open();
    if (result != 0) {
        const char* text = result < 5 ? CommOpenErrorText[result] : "Unknown error";
        // The written text says which step failed; the system's reason goes below it.
        ShowErrorBox(QStringLiteral("Could not open port: ") + QString::fromLatin1(text),
                     Q(CommFailureText(FComm->LastFailure())));
    }
    return FComm->IsOpen();
}

// May be called with no port: the recorder is told either way, and after the object is gone.
void TMainForm::ClosePort()
{
    if (FComm) {
        FComm->Close();
        FComm.reset();
    }
    FRecorder.PortClosed();
}

void TMainForm::OpenPortBtnClick(QObject* /*Sender*/)
{
    // The buttons and pages change on success alone, so after a failure the user can correct the
    // settings and try again. The box below follows the one with the reason that OpenPort has
    // already shown.
    if (OpenPort()) {
        UpdateStatusBar();
        OpenPortBtn->setEnabled(false);
        ClosePortBtn->setEnabled(true);
        MainPageCntl->SetPageEnabled(PlaybackSheet, true);
        MainPageCntl->SetPageEnabled(RecordSheet, true);
    } else {
        ShowMessage(QStringLiteral("Could not open the comm port!"));
    }
}

void TMainForm::ClosePortBtnClick(QObject* /*Sender*/)
{
    if (IsRecording()) StartRecBtnClick(StartRecBtn);
    if (IsPlayingBack()) PlaybackBtnClick(PlaybackBtn);
    ClosePort();
    UpdateStatusBar();
    MainPageCntl->SetPageEnabled(PlaybackSheet, false);
    MainPageCntl->SetPageEnabled(RecordSheet, false);
    OpenPortBtn->setEnabled(true);
    ClosePortBtn->setEnabled(false);
}

void TMainForm::VmarkWebBtnClick(QObject* /*Sender*/)
{
    UiServices().OpenUrl(QUrl(QString::fromLatin1(VellumarkWebAddress)));
}

void TMainForm::AboutBtnClick(QObject* /*Sender*/)
{
    if (AboutForm) AboutForm->ShowAbout();
}

void TMainForm::UpdateResumeBox()
{
    if (!ResumeBox) return;  // the label reads the devices before the Record page is made
    const int32_t portNbr = PortDeviceLabel->PortNbr();
    const bool network = portNbr >= 1 && IsNetDevice(MappedDevicePath(portNbr));
    ResumeBox->setEnabled(!network);
    ResumeBox->setAccessibleDescription(
        network ? QStringLiteral("Port %1 opens a network port, which does not resume: the recording stops when "
                                 "its connection ends")
                      .arg(portNbr)
                : QStringLiteral("When the device vanishes, wait for it and record on into the same file"));
}

void TMainForm::DevicesBtnClick(QObject* /*Sender*/)
{
    // The dialog gets the same port sources as the device label, so both look at the same devices.
    // The label is refreshed whatever way the dialog ends.
    TDevicesForm form(this, FPortSources);
    form.Execute(FPortSettings.PortNbr);
    // A mapping saved or removed changes what the selected port opens.
    PortDeviceLabel->Refresh();
}

void TMainForm::TapBtnClick(QObject* /*Sender*/)
{
    if (!TapForm) {
        // The device the window has open is not tapped.
        TapForm = new TTapForm(
            this,
            [this] {
                return FComm && FComm->IsOpen() ? TapDeviceName(FComm->Params().PortNbr, FComm->DevicePath())
                                                : std::string();
            },
            FPortSettings);
        TapForm->NameDlg.InitialDir = OpenRecordDlg.InitialDir;
    }
    TapForm->show();
    TapForm->raise();
    TapForm->activateWindow();
}

TViewerForm* TMainForm::OpenViewer(const QString& fileName, bool following)
{
    auto* viewer = new TViewerForm(fileName, this);
    if (following) viewer->SetFollowing(true);
    viewer->show();
    viewer->raise();
    viewer->activateWindow();
    return viewer;
}

void TMainForm::ViewRecordBtnClick(QObject* /*Sender*/)
{
    // The part being written while recording (following it), else the
    // part last written.
    const QString recorded = Q(FRecorder.FileName());
    if (IsRecording() && !recorded.isEmpty()) {
        OpenViewer(recorded, true);
    } else if (!recorded.isEmpty() || !FRecordFileName.isEmpty()) {
        OpenViewer(recorded.isEmpty() ? FRecordFileName : recorded);
    } else if (ViewFileDlg.Execute()) {
        OpenViewer(ViewFileDlg.FileName);
    }
}

void TMainForm::ViewPlaybackBtnClick(QObject* /*Sender*/)
{
    // The name last chosen for playback is used, whether or not it is playing now.
    if (!OpenPlaybackDlg.FileName.isEmpty()) {
        OpenViewer(OpenPlaybackDlg.FileName);
    } else if (ViewFileDlg.Execute()) {
        OpenViewer(ViewFileDlg.FileName);
    }
}

void TMainForm::UpdateStatusBar()
{
    StatusPanels[0]->setText(FComm && FComm->IsOpen() ? QStringLiteral(" Port Open") : QStringLiteral(" Port Closed"));
    const QString saved = Q(UIntToStr(FRecorder.BytesSaved()));
    const QString sent = Q(UIntToStr(FPlayer.BytesSent()));
    StatusPanels[1]->setText(IsRecording() ? QStringLiteral(" Recording (") + saved + QStringLiteral(" saved)")
                                           : QStringLiteral(" Recording Off"));
    StatusPanels[2]->setText(IsPlayingBack() ? QStringLiteral(" Playback On (") + sent + QStringLiteral(" sent)")
                                             : QStringLiteral(" Playback Off"));
}

bool TMainForm::IsRecording() const
{
    // The button's Tag is the recording state itself. StartRecBtnClick sets and clears it, and the
    // same click therefore starts or stops.
    return StartRecBtn->Tag == 1;
}

bool TMainForm::IsPlayingBack() const
{
    // The playback loop runs while this Tag is 1; setting it to 0 is how a click, a closing port
    // or the end of the file stops it.
    return PlaybackBtn->Tag == 1;
}

void TMainForm::closeEvent(QCloseEvent* event)
{
    // Inside a running handler (a modal box, a playback loop) the window
    // stays and the program ends when that handler returns.
    const bool nested = Application().HandlerDepth() > 0;
    // Termination is requested in both cases; the depth decides only whether the window closes
    // now.
    Application().Terminate();
    if (nested)
        event->ignore();
    else
        event->accept();
}

void TMainForm::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    // The minimum is for the outer size, frame included.
    const QSize frame = frameGeometry().size() - size();
    // setMinimumSize counts the area inside the frame, so the frame is taken off: one that adds 2
    // by 30 pixels leaves 508 by 280. The frame's size is known only once the window is shown,
    // which is why the constructor's value is replaced here. expandedTo keeps the result from
    // going negative.
    setMinimumSize((QSize(510, 310) - frame).expandedTo(QSize(0, 0)));
}
