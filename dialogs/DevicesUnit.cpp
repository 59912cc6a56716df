#include "dialogs/DevicesUnit.h"

#include "rtl/SysUtils.h"
#include "serial/CommFailureText.h"
#include "serial/NetDriver.h"
#include "widgets/Application.h"
#include "widgets/QuestionForm.h"
#include "widgets/UiServices.h"

#include <QApplication>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QVBoxLayout>
#include <QKeyEvent>
#include <QScreen>

#include <algorithm>

namespace {

QString Q(const std::string& text)
{
    return QString::fromStdString(text);
}

// The columns of the device list, in order, with their starting widths.
enum TColumn {
    colDevice,
    colPort,
    colState,
    colStable,
    colDriver,
    colUsbId,
    colMaker,
    colProduct,
    colSerial,
    colCount
};
const struct {
    const char* Caption;
    int Width;
} Columns[colCount] = {
    {"Device", 150}, {"Port", 45},          {"State", 70},    {"Stable name", 220},   {"Driver", 110},
    {"USB ID", 75},  {"Manufacturer", 110}, {"Product", 150}, {"Serial number", 110},
};

// The kind is tested before Present, so a port without a UART or a network port never reads
// "present" or "missing".
std::string StateText(const TPortInfo& info)
{
    if (info.Kind == TPortKind::NoUart) return "no UART";
    if (info.Kind == TPortKind::Network) return NetStateText(info.NetState);
    // The driver column says what kind of device it is.
    return info.Present ? "present" : "missing";
}

// The driver, or what stands in for it where there is none to name.
std::string DriverText(const TPortInfo& info)
{
    if (!info.Driver.empty()) return info.Driver;
    if (!info.DeviceName.empty()) return info.DeviceName;
    return info.Kind == TPortKind::PseudoTerminal ? "pseudo-terminal" : "";
}

// What the details under the list say of `row`, one fact a line.
QString DetailsText(const TDeviceRow& row)
{
    std::vector<std::string> lines{DescribeDevicePath(row.Path, row.Info)};
    // The first line already names the path, so the stable name gets a line of its own only when
    // it differs.
    if (!row.Info.StablePath.empty() && row.Info.StablePath != row.Path)
        lines.push_back("Stable name: " + row.Info.StablePath);
    std::string facts;
    // Appends one labelled fact and skips empty values, so no label stands without text. With a
    // driver "x", no USB ID and serial number "y" the line becomes "Driver: x   Serial number: y";
    // with nothing known, facts stays empty and the line is left out.
    const auto add = [&facts](const std::string& label, const std::string& value) {
        if (!value.empty()) facts += (facts.empty() ? "" : "   ") + label + ": " + value;
    };
    add("Driver", DriverText(row.Info));
    add("USB ID", UsbIdText(row.Info));
    add("Serial number", row.Info.SerialNumber);
    if (!facts.empty()) lines.push_back(facts);
    lines.push_back(row.Ports.empty() ? std::string("No port number opens it.")
                                      : (row.Ports.size() == 1 ? "Port " : "Ports ") + PortNumbersText(row.Ports)
                                            + (row.Ports.size() == 1 ? " opens it." : " open it."));
    // The line break goes before each line but the first, so the text has no trailing blank line
    // to take up room in the label.
    std::string text;
    for (const std::string& line : lines) text += (text.empty() ? "" : "\n") + line;
    return Q(text);
}

}  // namespace

std::string DescribePortDevice(int32_t portNbr, const TPortSources& sources)
{
    // A stored port number of 0 (or less) opens nothing.
    if (portNbr < 1) return "Port " + std::to_string(portNbr) + ": no device";
    // A stored mapping wins; the default device is looked up only when the port has none. The path
    // is then inspected against a fresh listing, so a mapped device that is unplugged still gets a
    // description.
    std::string path = MappedDevicePath(portNbr);
    if (path.empty()) path = DefaultPortDevicePath(portNbr, sources);
    const TPortInfo info = InspectDevicePath(path, ListSerialPorts(sources), sources);
    return "Port " + std::to_string(portNbr) + ": " + DescribeDevicePath(path, info);
}

TDevicesForm::TDevicesForm(QWidget* parent, TPortSources sources)
    : TModalForm(parent),
      FSources(std::move(sources))
{
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setWindowTitle(QStringLiteral("Serial Devices"));
    setFont(DialogFont());

    // Created in tab order.
    DevicesLabel = new QLabel(QStringLiteral("De&vices of this machine and the port numbers that open them:"), this);
    DeviceList = new QTreeWidget(this);
    DeviceList->setAccessibleName(QStringLiteral("Serial devices"));
    DeviceList->setRootIsDecorated(false);
    DeviceList->setUniformRowHeights(true);
    DeviceList->setAllColumnsShowFocus(true);
    DeviceList->setSelectionMode(QAbstractItemView::SingleSelection);
    DeviceList->setColumnCount(colCount);
    QStringList captions;
    for (const auto& column : Columns) captions << QString::fromLatin1(column.Caption);
    DeviceList->setHeaderLabels(captions);
    for (int i = 0; i < colCount; ++i) DeviceList->setColumnWidth(i, Columns[i].Width);
    DeviceList->header()->setStretchLastSection(false);
    DevicesLabel->setBuddy(DeviceList);

    DetailsLabel = new QLabel(this);
    DetailsLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    DetailsLabel->setTextFormat(Qt::PlainText);
    DetailsLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // The details change with the selection: the name says what they are,
    // the description carries them.
    DetailsLabel->setAccessibleName(QStringLiteral("Device details"));

    PortLabel = new QLabel(QStringLiteral("P&ort:"), this);
    PortCombo = new TComboBox(this);
    for (int32_t port = 1; port <= MaxPortNbr; ++port) PortCombo->addItem(QString::number(port));
    PortCombo->setAccessibleName(QStringLiteral("Port number"));
    PortLabel->setBuddy(PortCombo);

    SaveBtn = new TButton(QStringLiteral("&Save Mapping"), this);
    SaveBtn->setToolTip(QStringLiteral("Make the chosen port number open the selected device"));
    RemoveBtn = new TButton(QStringLiteral("&Remove Mapping"), this);
    RemoveBtn->setToolTip(QStringLiteral("Let the chosen port number open its default device again"));
    CheckBtn = new TButton(QStringLiteral("Chec&k Connection"), this);
    CheckBtn->setToolTip(QStringLiteral("Try a connection to the selected network port now"));

    FileLabel = new QLabel(this);
    FileLabel->setTextFormat(Qt::PlainText);

    // A port on another machine: typed in, since no listing can hold it.
    UrlLabel = new QLabel(QStringLiteral("&Network port:"), this);
    UrlEdit = new QLineEdit(this);
    UrlEdit->setPlaceholderText(QStringLiteral("rfc2217://host:port or tcp://host:port"));
    UrlEdit->setAccessibleName(QStringLiteral("Network port URL"));
    // Enter in the field maps the URL; left to the dialog it would press
    // the default button, Save Mapping, and map the selected device instead.
    UrlEdit->installEventFilter(this);
    UrlLabel->setBuddy(UrlEdit);
    MapUrlBtn = new TButton(QStringLiteral("&Map URL"), this);
    MapUrlBtn->setToolTip(QStringLiteral("Make the chosen port number open this network port"));

    CloseBtn = new TButton(QStringLiteral("&Close"), this);
    CloseBtn->ModalResult = mrCancel;
    SetCancelButton(CloseBtn);

    // Laid out, so that any font shows every text whole: a fixed size, the
    // one its texts need (at the dialog font, the list's 604 x 140).
    DeviceList->setMinimumSize(604, 140);
    DetailsLabel->setMinimumHeight(4 * DetailsLabel->fontMetrics().lineSpacing());
    // A long stable name must not widen the dialog past the screen.
    DetailsLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    // The folder is cut to the label's width, which the label must not drive.
    FileLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    FileLabel->setMinimumHeight(FileLabel->fontMetrics().height());
    UrlEdit->setMinimumWidth(UrlEdit->fontMetrics().horizontalAdvance(UrlEdit->placeholderText()) + 16);
    auto* portRow = new QHBoxLayout;
    portRow->addWidget(PortLabel);
    portRow->addWidget(PortCombo);
    portRow->addSpacing(6);
    portRow->addWidget(SaveBtn);
    portRow->addWidget(RemoveBtn);
    portRow->addWidget(CheckBtn);
    portRow->addStretch(1);
    auto* urlRow = new QHBoxLayout;
    urlRow->addWidget(UrlLabel);
    urlRow->addWidget(UrlEdit, 1);
    urlRow->addWidget(MapUrlBtn);
    urlRow->addSpacing(24);
    urlRow->addWidget(CloseBtn);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->addWidget(DevicesLabel);
    layout->addWidget(DeviceList, 1);
    layout->addWidget(DetailsLabel);
    layout->addLayout(portRow);
    layout->addWidget(FileLabel);
    layout->addLayout(urlRow);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    RefreshTimer = new QTimer(this);
    RefreshTimer->setInterval(DeviceRefreshInterval);
    BindEvent(RefreshTimer, &QTimer::timeout, this, &TDevicesForm::RefreshTimerTimer);

    BindEvent(SaveBtn, &TButton::Click, this, &TDevicesForm::SaveBtnClick);
    BindEvent(RemoveBtn, &TButton::Click, this, &TDevicesForm::RemoveBtnClick);
    BindEvent(CheckBtn, &TButton::Click, this, &TDevicesForm::CheckBtnClick);
    BindEvent(MapUrlBtn, &TButton::Click, this, &TDevicesForm::MapUrlBtnClick);
    connect(UrlEdit, &QLineEdit::textChanged, this, [this] { UpdateControls(); });
    BindEvent(DeviceList, &QTreeWidget::itemSelectionChanged, this, &TDevicesForm::DeviceListSelect);
    BindEvent(PortCombo, &QComboBox::currentIndexChanged, this, &TDevicesForm::PortComboChange);

    setTabOrder(DeviceList, PortCombo);
    setTabOrder(PortCombo, SaveBtn);
    setTabOrder(SaveBtn, RemoveBtn);
    setTabOrder(RemoveBtn, CheckBtn);
    setTabOrder(CheckBtn, UrlEdit);
    setTabOrder(UrlEdit, MapUrlBtn);
    setTabOrder(MapUrlBtn, CloseBtn);
    UpdateControls();
}

int TDevicesForm::Execute(int32_t portNbr)
{
    Refresh();
    // The number is clamped before it becomes an index, so 0 gives index 0 (port 1) and a number
    // above MaxPortNbr gives the last item.
    PortCombo->setCurrentIndex(std::clamp(portNbr, 1, MaxPortNbr) - 1);
    int row = 0;
    for (size_t i = 0; i < FRows.size(); ++i) {
        const std::vector<int32_t>& ports = FRows[i].Ports;
        if (std::find(ports.begin(), ports.end(), portNbr) != ports.end()) {
            row = static_cast<int>(i);
            break;
        }
    }
    // With no devices the count is 0 and even row 0 fails this test, so nothing is selected.
    if (row < DeviceList->topLevelItemCount()) DeviceList->setCurrentItem(DeviceList->topLevelItem(row));
    DeviceList->setFocus();
    return ShowModal();
}

void TDevicesForm::Refresh()
{
    std::vector<TDeviceRow> rows = BuildDeviceRows(ListSerialPorts(FSources), ReadDeviceMappings(), FSources);
    // The timer comes here every second, so equal rows leave the list untouched instead of being
    // redrawn under the user's hand.
    if (rows != FRows) {
        FRows = std::move(rows);
        FillList();
    }
    // Runs even when the rows are equal, because the Remove Mapping button depends on the chosen
    // port's stored mapping and not on the rows.
    UpdateControls();
}

// Item n of the list stands for FRows[n], as FillList adds one item per row in order. A current
// item that is not selected counts as no selection. The pointer looks into FRows and is invalid
// once Refresh replaces the vector, so callers must finish with it before that.
const TDeviceRow* TDevicesForm::SelectedRow() const
{
    const QTreeWidgetItem* item = DeviceList->currentItem();
    if (!item || !item->isSelected()) return nullptr;
    const int index = DeviceList->indexOfTopLevelItem(const_cast<QTreeWidgetItem*>(item));
    return index >= 0 && index < static_cast<int>(FRows.size()) ? &FRows[static_cast<size_t>(index)] : nullptr;
}

void TDevicesForm::SaveBtnClick(QObject* /*Sender*/)
{
    const TDeviceRow* row = SelectedRow();
    if (!row) return;
    // The row is used up before Refresh, which may replace the vector it points into.
    SaveDeviceMapping(ChosenPortNbr(), MappingPathOf(*row));
    Refresh();
}

void TDevicesForm::RemoveBtnClick(QObject* /*Sender*/)
{
    RemoveDeviceMapping(ChosenPortNbr());
    Refresh();
}

void TDevicesForm::CheckBtnClick(QObject* /*Sender*/)
{
    const TDeviceRow* row = SelectedRow();
    if (!row || row->Info.Kind != TPortKind::Network) return;
    // A copy, so that the address does not depend on a row that a later Refresh may replace.
    const std::string url = row->Path;
    {
        // The connection may take its time (a host that does not answer).
        QApplication::setOverrideCursor(Qt::WaitCursor);
        // No result is taken here; a changed state shows when Refresh builds the rows again.
        CheckNetDevice(url);
        QApplication::restoreOverrideCursor();
    }
    Refresh();
}

void TDevicesForm::MapUrlBtnClick(QObject* /*Sender*/)
{
    const std::string url = UrlEdit->text().trimmed().toStdString();
    if (url.empty()) return;
    TNetAddress address;
    std::string error;
    if (!ParseNetAddress(url, address, error)) {
        ShowErrorBox(Q(CommFailureText({TCommFailure::BadAddress, 0, url, error})));
        return;
    }
    const int32_t portNbr = ChosenPortNbr();
    const std::string mapped = MappedDevicePath(portNbr);
    if (!mapped.empty() && mapped != url) {
        TQuestionForm question(QStringLiteral("Replace Mapping"),
                               QStringLiteral("Port %1 opens %2 now. Make it open %3 instead?")
                                   .arg(portNbr)
                                   .arg(Q(PrintableText(mapped, 1024)), Q(PrintableText(url, 1024))),
                               QStringLiteral("&Replace"), this);
        if (!question.Ask()) return;
    }
    SaveDeviceMapping(portNbr, url);
    UrlEdit->clear();
    Refresh();
    // The field stays empty: the mapping is made, the row shows it.
    const QSignalBlocker blocker(DeviceList);
    for (size_t i = 0; i < FRows.size(); ++i)
        if (FRows[i].Path == url) DeviceList->setCurrentItem(DeviceList->topLevelItem(static_cast<int>(i)));
    UpdateControls();
}

void TDevicesForm::DeviceListSelect(QObject* /*Sender*/)
{
    // A device that a port is mapped to brings that port up, ready for
    // Remove Mapping (unless the chosen port is one of them already).
    const TDeviceRow* row = SelectedRow();
    if (row && !row->MappedPorts.empty()
        && std::find(row->MappedPorts.begin(), row->MappedPorts.end(), ChosenPortNbr()) == row->MappedPorts.end())
        PortCombo->setCurrentIndex(row->MappedPorts.front() - 1);
    // A network port's URL goes into the field, ready to be mapped to
    // another port number or mended.
    if (row && row->Info.Kind == TPortKind::Network) UrlEdit->setText(Q(row->Path));
    UpdateControls();
}

void TDevicesForm::RefreshTimerTimer(QObject* /*Sender*/)
{
    Refresh();
}

void TDevicesForm::PortComboChange(QObject* /*Sender*/)
{
    UpdateControls();
}

void TDevicesForm::FillList()
{
    // Rebuilding is no choice of the user's: the selection stays on the same
    // device and the port number stays as it is.
    const TDeviceRow* selected = SelectedRow();
    const std::string selectedPath = selected ? selected->Path : std::string();
    const QSignalBlocker blocker(DeviceList);
    DeviceList->clear();
    QTreeWidgetItem* current = nullptr;
    for (const TDeviceRow& row : FRows) {
        auto* item = new QTreeWidgetItem(DeviceList);
        const std::string texts[colCount] = {row.Path,
                                             PortNumbersText(row.Ports),
                                             StateText(row.Info),
                                             row.Info.StablePath,
                                             DriverText(row.Info),
                                             UsbIdText(row.Info),
                                             row.Info.Manufacturer,
                                             row.Info.Product,
                                             row.Info.SerialNumber};
        for (int i = 0; i < colCount; ++i) {
            item->setText(i, Q(texts[i]));
            item->setToolTip(i, Q(texts[i]));
        }
        if (!selectedPath.empty() && row.Path == selectedPath) current = item;
    }
    if (current) {
        DeviceList->setCurrentItem(current);
        current->setSelected(true);
    }
    FitColumns();
}

void TDevicesForm::FitColumns()
{
    // The short columns show their longest text whole ("not checked",
    // "unreachable"), in whatever font; they never shrink below their
    // starting widths.
    for (const int column : {colPort, colState}) {
        DeviceList->resizeColumnToContents(column);
        DeviceList->setColumnWidth(column, std::max(Columns[column].Width, DeviceList->columnWidth(column)));
    }
}

bool TDevicesForm::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == UrlEdit && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            if (MapUrlBtn->isEnabled()) MapUrlBtn->click();
            return true;
        }
    }
    return TModalForm::eventFilter(watched, event);
}

// Works everything out afresh from the controls, FRows and the settings and keeps no state of its
// own, so it can be called after any change once the constructor has created the controls.
void TDevicesForm::UpdateControls()
{
    const TDeviceRow* row = SelectedRow();
    SaveBtn->setEnabled(row != nullptr);
    CheckBtn->setEnabled(row != nullptr && row->Info.Kind == TPortKind::Network && !row->Info.Driver.empty());
    MapUrlBtn->setEnabled(!UrlEdit->text().trimmed().isEmpty());
    // Depends on the chosen port alone, so a mapping can be removed with no device selected, for
    // instance when its device is not at hand.
    RemoveBtn->setEnabled(!MappedDevicePath(ChosenPortNbr()).empty());
    const QString details = row ? DetailsText(*row) : QStringLiteral("No device selected.");
    DetailsLabel->setText(details);
    DetailsLabel->setAccessibleDescription(details);
    const QString file = SettingsIni ? Q(SettingsIni->FileName()) : QStringLiteral("the settings file");
    const QString prefix = QStringLiteral("Port numbers are mapped to devices in section [Devices] of ");
    const QString where = prefix + file + ".";
    // A deep folder is cut in the middle of the path; the whole line is the
    // tooltip and the name.
    const QFontMetrics metrics = FileLabel->fontMetrics();
    // The path gets what the fixed words and the final full stop leave over: if those take 400 of
    // the 604 pixels, it is cut to 204.
    const int room = FileLabel->width() - metrics.horizontalAdvance(prefix + ".");
    FileLabel->setText(prefix + metrics.elidedText(file, Qt::ElideMiddle, room) + ".");
    FileLabel->setToolTip(where);
    FileLabel->setAccessibleName(where);
}

void TDevicesForm::showEvent(QShowEvent* event)
{
    TModalForm::showEvent(event);
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        // The frame with its title bar is centred, not just the client area, within the part of
        // the screen that task bars and docks leave free.
        QRect frame = frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
    RefreshTimer->start();
}

void TDevicesForm::resizeEvent(QResizeEvent* event)
{
    TModalForm::resizeEvent(event);
    // The settings file's folder is cut to the new width.
    UpdateControls();
}

void TDevicesForm::hideEvent(QHideEvent* event)
{
    RefreshTimer->stop();
    TModalForm::hideEvent(event);
}
