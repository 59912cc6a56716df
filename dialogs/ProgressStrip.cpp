#include "dialogs/ProgressStrip.h"

#include "widgets/Application.h"

#include <QEvent>
#include <QFontMetrics>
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
    : QWidget(panel),
      FPanel(panel),
      FLeft(left)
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

QStringList TProgressStrip::FitLines(const QString& text, const QFontMetrics& metrics, int width, int maxLines)
{
    if (maxLines <= 1 || metrics.horizontalAdvance(text) <= width)
        return {metrics.elidedText(text, Qt::ElideMiddle, width)};
    // The facts of a line ("name - count - rate") fill the lines in order,
    // whole where they fit. One too long for a line is cut: a name in the
    // middle, where a part name says least; any other at its end. What finds
    // no line is left out.
    const QString separator = QStringLiteral(" - ");
    QStringList lines;
    QString current;
    const QStringList facts = text.split(separator);
    for (qsizetype i = 0; i < facts.size() && lines.size() < maxLines; ++i) {
        const QString& fact = facts[i];
        const QString joined = current.isEmpty() ? fact : current + separator + fact;
        if (metrics.horizontalAdvance(joined) <= width) {
            current = joined;
            continue;
        }
        if (!current.isEmpty()) {
            lines << current;
            current.clear();
            if (lines.size() == maxLines) break;
        }
        if (metrics.horizontalAdvance(fact) <= width)
            current = fact;
        else
            lines << metrics.elidedText(fact, i == 0 ? Qt::ElideMiddle : Qt::ElideRight, width);
    }
    if (!current.isEmpty() && lines.size() < maxLines) lines << current;
    return lines;
}

void TProgressStrip::ShowText()
{
    // The whole text is the accessible description. No tooltip: the window
    // keeps its two.
    const QFontMetrics metrics = TextLabel->fontMetrics();
    // Without a bar the strip has the panel's height for two lines.
    const int maxLines = Bar ? 1 : std::clamp((height() - 4) / std::max(metrics.lineSpacing(), 1), 1, 2);
    const QStringList lines = FitLines(FText, metrics, TextLabel->width(), maxLines);
    if (!Bar) {
        const int textHeight = std::max(TextHeight, static_cast<int>(lines.size()) * metrics.lineSpacing());
        TextLabel->setGeometry(0, (height() - textHeight) / 2, width(), textHeight);
    }
    TextLabel->setText(lines.join(QLatin1Char('\n')));
    TextLabel->setAccessibleDescription(FText);
}
