#include "widgets/PageControl.h"

#include <QMouseEvent>

TPageTabBar::TPageTabBar(QWidget* parent)
    : QTabBar(parent)
{}

void TPageTabBar::mousePressEvent(QMouseEvent* event)
{
    // A disabled tab (whose accelerator Qt has switched off with it) still
    // brings its page to the front.
    const int index = tabAt(event->position().toPoint());
    if (event->button() == Qt::LeftButton && index >= 0 && !isTabEnabled(index)) {
        setCurrentIndex(index);
        event->accept();
        return;
    }
    QTabBar::mousePressEvent(event);
}

TPageControl::TPageControl(QWidget* parent)
    : QTabWidget(parent)
{
    setTabBar(new TPageTabBar(this));
}

int TPageControl::AddPage(QWidget* page, const QString& caption)
{
    return addTab(page, caption);
}

void TPageControl::SetPageEnabled(QWidget* page, bool enabled)
{
    const int index = indexOf(page);
    if (index < 0) return;
    page->setEnabled(enabled);
    // QTabBar moves the front page away from a tab it disables: keep it.
    const int current = currentIndex();
    tabBar()->setTabEnabled(index, enabled);
    if (currentIndex() != current) setCurrentIndex(current);
}

bool TPageControl::PageEnabled(QWidget* page) const
{
    const int index = indexOf(page);
    return index >= 0 && tabBar()->isTabEnabled(index);
}
