#pragma once
// The progress strip in the free right part of the Record and Playback
// pages' button panels: a progress bar (playback only) above one line of
// text. While a recording or playback runs, its own timer calls the owner's
// update a few times a second, so the work itself pays nothing per block.

#include "reporting/Progress.h"

#include <QLabel>
#include <QProgressBar>
#include <QTimer>
#include <QWidget>

#include <functional>

class TProgressStrip : public QWidget {
    Q_OBJECT
public:
    // Fills `panel` from `left` to its right edge, following its width.
    // `name` is the accessible name of the strip ("Playback progress"); the
    // bar and the text are named after it.
    TProgressStrip(QWidget* panel, int left, bool withBar, const QString& name);

    // Runs `update` now and then every `intervalMs` until End. The update
    // runs inside the handler guard: an error it raises stops the updates
    // and is shown once.
    void Begin(std::function<void()> update, int intervalMs = 250);
    // Stops the updates and clears the bar and the text.
    void End();
    bool Running() const { return FUpdateTimer->isActive(); }

    // Shows the bar at `permille` of its length (a negative value leaves it
    // empty) and the text, shortened in the middle when it is too long (the
    // whole text is the accessible description).
    void Show(int permille, const QString& text);
    const QString& FullText() const { return FText; }

    // `text` in at most `maxLines` lines of `width`: whole on one when it
    // fits; else its facts (parted by " - ") fill the lines in order, a
    // fact too long for a line cut, the ones that find no line left out.
    static QStringList FitLines(const QString& text, const QFontMetrics& metrics, int width, int maxLines);

    // The user's own way of writing numbers.
    static TNumberFormat SystemNumberFormat();
    // Seconds on a monotonic clock, for the readings of TRateMeter and
    // TPlaybackProgress.
    static double ClockSeconds();

    QProgressBar* Bar = nullptr;  // none on a strip without a bar
    QLabel* TextLabel = nullptr;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void FollowPanel();
    void LayOut();
    void ShowText();
    void RunUpdate();

    QWidget* FPanel;
    int FLeft;
    QString FText;
    QTimer* FUpdateTimer;
    std::function<void()> FUpdate;
};
