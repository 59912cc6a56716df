#include "dialogs/ProgressStrip.h"

#include "widgets/Application.h"

#include <QEvent>
#include <QLocale>

#include <chrono>

namespace {

// Inside the panel's sunken frame, level with its buttons (8..33).
constexpr int RightMargin = 8;
constexpr int BarTop = 7;
constexpr int BarHeight = 12;
constexpr int TextHeight = 16;

}  // namespace

TProgressStrip::TProgressStrip(QWidget* panel, int left, bool withBar, const QString& name)
    : QWidget(panel)
    , FPanel(panel)
    , FLeft(left)
{
    setAccessibleName(name);
    if (withBar) {
        Bar = new QProgressBar(this);
        Bar->setRange(0, 1000);
        Bar->setValue(0);
        Bar->setTextVisible(false);
        Bar->setAccessibleName(name + QStringLiteral(" bar"));
    }
    TextLabel = new QLabel(this);
    // The label's text changes all the time and is empty when idle; the
    // name says what it is, the description carries the text.
    TextLabel->setAccessibleName(name);
    TextLabel->setTextFormat(Qt::PlainText);

    FUpdateTimer = new QTimer(this);
    connect(FUpdateTimer, &QTimer::timeout, this, [this] { RunUpdate(); });

    panel->installEventFilter(this);
    FollowPanel();
}

void TProgressStrip::Begin(std::function<void()> update, int intervalMs)
{
    FUpdate = std::move(update);
    FUpdateTimer->start(intervalMs);
    RunUpdate();
}

void TProgressStrip::RunUpdate()
{
    if (!FUpdate) return;
    // A copy: the update may end the strip, which drops FUpdate.
    const std::function<void()> update = FUpdate;
    Application().RunHandler([this, &update] {
        try {
            update();
        } catch (...) {
            // One error box, not one every tick.
            FUpdateTimer->stop();
            throw;
        }
    });
}

void TProgressStrip::End()
{
    FUpdateTimer->stop();
    FUpdate = nullptr;
    Show(0, QString());
}

void TProgressStrip::Show(int permille, const QString& text)
{
    if (Bar) Bar->setValue(std::clamp(permille, 0, 1000));
    FText = text;
    ShowText();
}

TNumberFormat TProgressStrip::SystemNumberFormat()
{
    const QLocale locale = QLocale::system();
    return TNumberFormat{locale.groupSeparator().toStdString(), locale.decimalPoint().toStdString()};
}

double TProgressStrip::ClockSeconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

bool TProgressStrip::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == FPanel && event->type() == QEvent::Resize) FollowPanel();
    return QWidget::eventFilter(watched, event);
}

void TProgressStrip::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    LayOut();
}

void TProgressStrip::FollowPanel()
{
    setGeometry(FLeft, 0, std::max(FPanel->width() - FLeft - RightMargin, 0), FPanel->height());
    // A hidden widget gets its resize event only when shown.
    LayOut();
}

void TProgressStrip::LayOut()
{
    if (Bar) Bar->setGeometry(0, BarTop, width(), BarHeight);
    // Without a bar the line sits in the middle of the panel.
    TextLabel->setGeometry(0, Bar ? BarTop + BarHeight + 1 : (height() - TextHeight) / 2, width(), TextHeight);
    ShowText();
}

void TProgressStrip::ShowText()
{
    // The whole text is the accessible description. No tooltip: the window
    // keeps its two.
    TextLabel->setText(TextLabel->fontMetrics().elidedText(FText, Qt::ElideMiddle, TextLabel->width()));
    TextLabel->setAccessibleDescription(FText);
}
