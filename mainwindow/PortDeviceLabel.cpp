#include "mainwindow/PortDeviceLabel.h"

#include "dialogs/DevicesUnit.h"
#include "rtl/SysUtils.h"
#include "widgets/Application.h"

namespace {

QString LabelText(const std::string& text)
{
    return QString::fromStdString(text);
}

}  // namespace

TPortDeviceLabel::TPortDeviceLabel(QWidget* parent, TPortSources sources)
    : QLabel(parent),
      FSources(std::move(sources))
{
    setTextFormat(Qt::PlainText);
    FTimer = new QTimer(this);
    FTimer->setInterval(DeviceRefreshInterval);
    connect(FTimer, &QTimer::timeout, this, [this] {
        if (isVisible())
            Application().RunHandler([this] { Refresh(); });
        else
            FMissedTick = true;
    });
    FTimer->start();
    // No reading yet: the owner sets the port number next (which reads), or
    // showing the label reads.
}

void TPortDeviceLabel::SetPortNbr(int32_t portNbr)
{
    FPortNbr = portNbr;
    Refresh();
}

void TPortDeviceLabel::Refresh()
{
    // A mapped path or a device's name may hold a line break or worse.
    FText = LabelText(PrintableText(DescribePortDevice(FPortNbr, FSources), 64 * 1024));
    FRead = true;
    FMissedTick = false;
    ShowText();
    emit Changed();
}

void TPortDeviceLabel::resizeEvent(QResizeEvent* event)
{
    QLabel::resizeEvent(event);
    ShowText();
}

void TPortDeviceLabel::showEvent(QShowEvent* event)
{
    QLabel::showEvent(event);
    // Read again unless the reading is as fresh as the timer keeps it while
    // visible: no tick has passed since (the window's first show comes right
    // after its port number was set).
    if (!FRead || FMissedTick) Refresh();
}

void TPortDeviceLabel::ShowText()
{
    // A long stable name is cut in the middle, where it says least; the
    // whole line is what assistive technology reads, and the Devices dialog
    // shows it in full. No tooltip: the window keeps its two.
    setText(fontMetrics().elidedText(FText, Qt::ElideMiddle, width()));
    setAccessibleName(FText);
}
