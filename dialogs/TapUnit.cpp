#include "dialogs/TapUnit.h"

#include "dialogs/ProgressStrip.h"
#include "rtl/Clock.h"
#include "serial/CommDriver.h"
#include "serial/NetDevice.h"
#include "serial/PortInfo.h"
#include "tap/Tap.h"
#include "widgets/Application.h"

#include <QButtonGroup>
#include <QCloseEvent>
#include <QDateTime>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLocale>
#include <QRegularExpression>
#include <QSocketNotifier>
#include <QVBoxLayout>

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace {

constexpr int TapShowEveryMs = 250;

QString TapQ(const std::string& text)
{
    return QString::fromStdString(text);
}

struct TTapFrame {
    uint16_t DataLength;
    uint8_t Parity;
    uint8_t StopBits;
};

QString TapFrameText(const TTapFrame& frame)
{
    static const char* const parities = "NOE";
    static const char* const stops[] = {"1", "1.5", "2"};
    return QStringLiteral("%1%2%3")
        .arg(frame.DataLength)
        .arg(QLatin1Char(parities[frame.Parity]))
        .arg(QLatin1String(stops[frame.StopBits]));
}

std::vector<TTapFrame> TapFrames()
{
    std::vector<TTapFrame> frames;
    for (const uint16_t data : {uint16_t(8), uint16_t(7)})
        for (const uint8_t parity : {uint8_t(0), uint8_t(2), uint8_t(1)})
            for (const uint8_t stop : {uint8_t(0), uint8_t(2), uint8_t(1)}) frames.push_back({data, parity, stop});
    return frames;
}

QLabel* TapLabel(const QString& caption, QWidget* parent, QWidget* buddy)
{
    auto* label = new QLabel(caption, parent);
    label->setBuddy(buddy);
    return label;
}

TComboBox* TapCombo(QWidget* parent, const QString& name, bool editable)
{
    auto* combo = new TComboBox(parent);
    combo->setAccessibleName(name);
    combo->setEditable(editable);
    if (editable) {
        combo->setCompleter(nullptr);
        combo->setInsertPolicy(QComboBox::NoInsert);
    }
    return combo;
}

// A link (/dev/serial/by-id/...) is the device it points at; any other
// name is left as it is (a Windows device name is no file).
std::string TapSameName(const std::string& path)
{
    std::error_code error;
    if (!std::filesystem::is_symlink(path, error)) return path;
    const std::filesystem::path real = std::filesystem::canonical(path, error);
    return error ? path : real.string();
}

}  // namespace

std::string TapDeviceName(int32_t portNbr, const std::string& path)
{
    if (!path.empty()) return IsNetDevice(path) ? path : TapSameName(path);
    const std::string resolved = CommResolveDevice(portNbr);
    if (!resolved.empty()) return IsNetDevice(resolved) ? resolved : TapSameName(resolved);
    return "COM" + std::to_string(portNbr);
}

TTapForm::TTapForm(QWidget* parent, std::function<std::string()> openDevice, const TPortSettings& line)
    : QDialog(parent),
      FOpenDevice(std::move(openDevice)),
      FFormat(TProgressStrip::SystemNumberFormat())
{
    setWindowTitle(QStringLiteral("Tap"));
    setModal(false);

    // Created in tab order; laid out, so that any font shows every text whole.
    ProxyBtn = new QRadioButton(QStringLiteral("&Proxy"), this);
    ProxyBtn->setAccessibleName(QStringLiteral("Proxy mode"));
    BridgeBtn = new QRadioButton(QStringLiteral("B&ridge"), this);
    BridgeBtn->setAccessibleName(QStringLiteral("Bridge mode"));
    ListenBtn = new QRadioButton(QStringLiteral("&Listen"), this);
    ListenBtn->setAccessibleName(QStringLiteral("Listen mode"));
    auto* modes = new QButtonGroup(this);
    for (QRadioButton* button : {ProxyBtn, BridgeBtn, ListenBtn}) {
        modes->addButton(button);
        BindEvent(button, &QRadioButton::toggled, this, &TTapForm::ModeClick);
    }
    ModeNoteLabel = new QLabel(this);
    ModeNoteLabel->setWordWrap(true);
    ProxyNoteLabel = new QLabel(
        QStringLiteral("The proxy needs a pseudo-terminal, which this system lacks: tap with Bridge (a virtual pair "
                       "such as com0com) or Listen."),
        this);
    ProxyNoteLabel->setWordWrap(true);

    const auto portRow = [&](const QString& port, const QString& name, TComboBox*& portCombo, QLabel*& portLabel,
                             TComboBox*& rate, QLabel*& rateLabel, TComboBox*& frame, QLabel*& frameLabel) {
        portCombo = TapCombo(this, name, true);
        FillPorts(portCombo);
        portLabel = TapLabel(port, this, portCombo);
        rate = TapCombo(this, name + QStringLiteral(" bit rate"), true);
        rate->addItems({"300", "1200", "2400", "4800", "9600", "19200", "38400", "57600", "115200"});
        rate->setEditText(QString::number(line.BitRate));
        rateLabel = TapLabel(QStringLiteral("Bit rate:"), this, rate);
        frame = TapCombo(this, name + QStringLiteral(" data bits, parity and stop bits"), false);
        for (const TTapFrame& f : TapFrames()) frame->addItem(TapFrameText(f));
        frame->setCurrentText(TapFrameText({line.DataLength == 7 ? uint16_t(7) : uint16_t(8),
                                            std::min<uint8_t>(line.Parity, 2), std::min<uint8_t>(line.StopBits, 2)}));
        frameLabel = TapLabel(QStringLiteral("Frame:"), this, frame);
    };
    portRow(QStringLiteral("Port &A:"), QStringLiteral("Port A"), PortACombo, PortALabel, RateACombo, RateALabel,
            FrameACombo, FrameALabel);
    portRow(QStringLiteral("Port &B:"), QStringLiteral("Port B"), PortBCombo, PortBLabel, RateBCombo, RateBLabel,
            FrameBCombo, FrameBLabel);
    PortACombo->setCurrentIndex(std::max(0, static_cast<int>(line.PortNbr) - 1));
    PortBCombo->setCurrentIndex(std::min(PortBCombo->count() - 1, static_cast<int>(line.PortNbr)));

    PtyEdit = new QLineEdit(this);
    PtyEdit->setAccessibleName(QStringLiteral("Pty link"));
    PtyEdit->setAccessibleDescription(QStringLiteral("The path the host program opens instead of the device"));
    PtyLabel = TapLabel(QStringLiteral("Pty lin&k:"), this, PtyEdit);
    NameEdit = new QLineEdit(this);
    NameEdit->setAccessibleName(QStringLiteral("Recording name"));
    NameEdit->setAccessibleDescription(
        QStringLiteral("Each stream is written to the name with the stream's name added, the times to name.timing"));
    NameLabel = TapLabel(QStringLiteral("Recording &name:"), this, NameEdit);
    BrowseBtn = new TButton(QStringLiteral("Br&owse..."), this);
    BrowseBtn->setAccessibleName(QStringLiteral("Choose the recording name"));
    BindEvent(BrowseBtn, &TButton::Click, this, &TTapForm::BrowseBtnClick);

    StartBtn = new TButton(QStringLiteral("&Start"), this);
    StartBtn->setAccessibleName(QStringLiteral("Start the tap"));
    BindEvent(StartBtn, &TButton::Click, this, &TTapForm::StartBtnClick);
    StopBtn = new TButton(QStringLiteral("S&top"), this);
    StopBtn->setAccessibleName(QStringLiteral("Stop the tap"));
    BindEvent(StopBtn, &TButton::Click, this, &TTapForm::StopBtnClick);
    CloseBtn = new TButton(QStringLiteral("&Close"), this);
    CloseBtn->setAccessibleName(QStringLiteral("Close the tap dialog"));
    CloseBtn->setAccessibleDescription(QStringLiteral("A running tap is stopped"));
    BindEvent(CloseBtn, &TButton::Click, this, &TTapForm::CloseBtnClick);

    StreamList = new QTreeWidget(this);
    StreamList->setAccessibleName(QStringLiteral("Streams"));
    StreamList->setRootIsDecorated(false);
    StreamList->setHeaderLabels(
        {QStringLiteral("Stream"), QStringLiteral("Port"), QStringLiteral("Bytes"), QStringLiteral("Rate")});
    StreamList->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    ProgressLabel = new QLabel(QStringLiteral("Not tapping"), this);
    ProgressLabel->setAccessibleName(QStringLiteral("Tap progress"));
    ProgressLabel->setWordWrap(true);
    LogList = new QListWidget(this);
    LogList->setAccessibleName(QStringLiteral("Tap log"));
    LogLabel = TapLabel(QStringLiteral("Tap lo&g:"), this, LogList);

    auto* modeRow = new QHBoxLayout;
    modeRow->addWidget(ProxyBtn);
    modeRow->addWidget(BridgeBtn);
    modeRow->addWidget(ListenBtn);
    modeRow->addStretch(1);
    auto* grid = new QGridLayout;
    const auto addPort = [grid](int row, QLabel* portLabel, TComboBox* port, QLabel* rateLabel, TComboBox* rate,
                                QLabel* frameLabel, TComboBox* frame) {
        grid->addWidget(portLabel, row, 0);
        grid->addWidget(port, row, 1);
        grid->addWidget(rateLabel, row, 2);
        grid->addWidget(rate, row, 3);
        grid->addWidget(frameLabel, row, 4);
        grid->addWidget(frame, row, 5);
    };
    addPort(0, PortALabel, PortACombo, RateALabel, RateACombo, FrameALabel, FrameACombo);
    addPort(1, PortBLabel, PortBCombo, RateBLabel, RateBCombo, FrameBLabel, FrameBCombo);
    grid->addWidget(PtyLabel, 2, 0);
    grid->addWidget(PtyEdit, 2, 1, 1, 5);
    grid->addWidget(NameLabel, 3, 0);
    grid->addWidget(NameEdit, 3, 1, 1, 4);
    grid->addWidget(BrowseBtn, 3, 5);
    grid->setColumnStretch(1, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(StartBtn);
    buttons->addWidget(StopBtn);
    buttons->addStretch(1);
    buttons->addWidget(CloseBtn);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(modeRow);
    layout->addWidget(ModeNoteLabel);
    layout->addWidget(ProxyNoteLabel);
    layout->addLayout(grid);
    layout->addLayout(buttons);
    layout->addWidget(ProgressLabel);
    layout->addWidget(StreamList, 1);
    layout->addWidget(LogLabel);
    layout->addWidget(LogList, 2);

    FPassTimer = new QTimer(this);
    FPassTimer->setSingleShot(true);
    FPassTimer->setTimerType(Qt::PreciseTimer);
    connect(FPassTimer, &QTimer::timeout, this, [this] { RunDue(); });
    FShowTimer = new QTimer(this);
    FShowTimer->setInterval(TapShowEveryMs);
    connect(FShowTimer, &QTimer::timeout, this, [this] { ShowCounts(); });

    NameDlg.Title = QStringLiteral("Tap To Recording");
    NameDlg.FolderMustExist = true;
    NameDlg.FileMustExist = false;

    const bool proxy = TapPtyAvailable();
    ProxyBtn->setEnabled(proxy);
    ProxyNoteLabel->setVisible(!proxy);
    (proxy ? ProxyBtn : BridgeBtn)->setChecked(true);
    UpdateControls();
}

TTapForm::~TTapForm()
{
    Halt();
}

TTapForm::TMode TTapForm::Mode() const
{
    return ProxyBtn->isChecked() ? TMode::Proxy : BridgeBtn->isChecked() ? TMode::Bridge : TMode::Listen;
}

uint64_t TTapForm::StreamBytes(size_t index) const
{
    return FTap && index < FTap->StreamCount() ? FTap->BytesOf(index) : 0;
}

size_t TTapForm::StreamCount() const
{
    return FTap ? FTap->StreamCount() : 0;
}

void TTapForm::FillPorts(TComboBox* combo)
{
    for (int32_t n = 1; n <= MaxPortNbr; ++n) {
        std::string device = MappedDevicePath(n);
        if (device.empty()) device = DefaultPortDevicePath(n);
        combo->addItem(QStringLiteral("Port %1: %2").arg(n).arg(TapQ(device)), n);
    }
}

std::optional<TTapForm::TPortChoice> TTapForm::ChosenPort(const TComboBox* combo, const QString& what)
{
    const QString text = combo->currentText().trimmed();
    TPortChoice choice;
    static const QRegularExpression numbered(QStringLiteral("^(?:Port )?([0-9]{1,5})(?::.*)?$"));
    const QRegularExpressionMatch match = numbered.match(text);
    if (text.isEmpty()) {
        Log(what + QStringLiteral(": choose a port number or type a device path"));
        return std::nullopt;
    }
    if (match.hasMatch()) {
        choice.PortNbr = match.captured(1).toInt();
        if (choice.PortNbr < 1) {
            Log(what + QStringLiteral(": there is no port 0"));
            return std::nullopt;
        }
    } else if (IsNetDevice(text.toStdString())) {
        Log(what + QStringLiteral(": a network port is tapped under a port number: map ") + text
            + QStringLiteral(" to one in the Devices dialog and choose that port"));
        return std::nullopt;
    } else {
        choice.Path = text.toStdString();
    }
    choice.Name = TapDeviceName(choice.PortNbr, choice.Path);
    return choice;
}

std::optional<TPortSettings> TTapForm::ChosenLine(const TComboBox* rate, const TComboBox* frame, const QString& what)
{
    bool ok = false;
    const uint32_t bitRate = rate->currentText().trimmed().toUInt(&ok);
    if (!ok || bitRate == 0) {
        Log(what + QStringLiteral(": the bit rate \"") + rate->currentText()
            + QStringLiteral("\" is not a whole number above 0"));
        return std::nullopt;
    }
    const TTapFrame f = TapFrames().at(static_cast<size_t>(std::max(0, frame->currentIndex())));
    TPortSettings line;
    line.BitRate = bitRate;
    line.DataLength = f.DataLength;
    line.Parity = f.Parity;
    line.StopBits = f.StopBits;
    return line;
}

void TTapForm::Log(const QString& line)
{
    const QDateTime now = QDateTime::currentDateTime();
    LogList->addItem(QLocale().toString(now.time(), QStringLiteral("HH:mm:ss")) + QLatin1Char(' ') + line);
    LogList->scrollToBottom();
}

void TTapForm::RecordLog(const std::string& message)
{
    Log(TapQ(message));
}

void TTapForm::PlaybackLog(const std::string& message)
{
    Log(TapQ(message));
}

void TTapForm::ModeClick(QObject* /*Sender*/)
{
    UpdateControls();
}

void TTapForm::UpdateControls()
{
    const TMode mode = Mode();
    ModeNoteLabel->setText(
        mode == TMode::Proxy
            ? QStringLiteral("Port A is the device; the host program opens the pty link instead of it. "
                             "Streams: host (what the host program sends) and device.")
        : mode == TMode::Bridge
            ? QStringLiteral("Ports A and B are joined, each forwarding to the other. Streams: a (what port A "
                             "receives) and b.")
            : QStringLiteral("Ports A and B are only read, each the receive side of one wire. Streams: p1 "
                             "(port A) and p2."));
    const bool idle = !FTap;
    for (QWidget* w : std::initializer_list<QWidget*>{ProxyBtn, BridgeBtn, ListenBtn, PortACombo, RateACombo,
                                                      FrameACombo, NameEdit, BrowseBtn})
        w->setEnabled(idle && (w != ProxyBtn || TapPtyAvailable()));
    for (QWidget* w : std::initializer_list<QWidget*>{PortBCombo, RateBCombo, FrameBCombo})
        w->setEnabled(idle && mode != TMode::Proxy);
    PtyEdit->setEnabled(idle && mode == TMode::Proxy);
    StartBtn->setEnabled(idle);
    StopBtn->setEnabled(!idle && !FStopping);
}

void TTapForm::BrowseBtnClick(QObject* /*Sender*/)
{
    NameDlg.FileName = NameEdit->text();
    if (NameDlg.Execute()) NameEdit->setText(NameDlg.FileName);
}

void TTapForm::CloseBtnClick(QObject* /*Sender*/)
{
    close();
}

void TTapForm::closeEvent(QCloseEvent* event)
{
    Halt();
    QDialog::closeEvent(event);
}

void TTapForm::reject()
{
    Halt();
    QDialog::reject();
}
