#pragma once
// For the start-up benchmark: once `window` has been painted for the first
// time, writes "shown <CLOCK_MONOTONIC ns>" to stdout and ends the event loop.
// Both start-up programs use this same report.

#include <QApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <ctime>

class TShownReport : public QObject {
public:
    explicit TShownReport(QWidget* window)
        : FWindow(window)
    {
        qApp->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        auto* widget = qobject_cast<QWidget*>(watched);
        if (!FSeen && event->type() == QEvent::Paint && widget && widget->window() == FWindow) {
            FSeen = true;
            // After this paint and the flush that follows it.
            QTimer::singleShot(0, [] {
                timespec now{};
                clock_gettime(CLOCK_MONOTONIC, &now);
                std::printf("shown %lld\n", static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec);
                std::fflush(stdout);
                QCoreApplication::exit(0);
            });
        }
        return false;
    }

private:
    QWidget* FWindow;
    bool FSeen = false;
};
