#pragma once
// A page control whose pages can be disabled. A disabled page can still be
// brought to the front by a click on its tab, but its controls take no input
// and its accelerator (Alt + the marked letter) does nothing.

#include <QTabBar>
#include <QTabWidget>

class TPageTabBar : public QTabBar {
    Q_OBJECT
public:
    explicit TPageTabBar(QWidget* parent);

protected:
    void mousePressEvent(QMouseEvent* event) override;
};

class TPageControl : public QTabWidget {
    Q_OBJECT
public:
    explicit TPageControl(QWidget* parent);

    // Adds a page with its caption ("&" marks the accelerator).
    int AddPage(QWidget* page, const QString& caption);

    void SetPageEnabled(QWidget* page, bool enabled);
    bool PageEnabled(QWidget* page) const;

    int ActivePageIndex() const { return currentIndex(); }
    // Brings the page to the front, enabled or not.
    void SetActivePageIndex(int index) { setCurrentIndex(index); }
};
