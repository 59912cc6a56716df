/*
 * Turns a left press and release into one Click for a group box and a label. The press records in
 * FPressed whether it counted; the release tests the position again, clears the flag and then
 * emits.
 */
#include "widgets/GroupBox.h"

#include <QMouseEvent>

namespace {

bool IsOwnArea(QWidget* widget, QMouseEvent* event)
{
    const QPoint pos = event->position().toPoint();
    // childAt is null only where no child lies, so a press passed up by a child does not count.
    return widget->rect().contains(pos) && widget->childAt(pos) == nullptr;
}

} // namespace

TGroupBox::TGroupBox(const QString& caption, QWidget* parent)
    : QGroupBox(caption, parent)
{
}

void TGroupBox::mousePressEvent(QMouseEvent* event)
{
    FPressed = event->button() == Qt::LeftButton && IsOwnArea(this, event);
    QGroupBox::mousePressEvent(event);
    // The base handler may ignore the event, which would then go on to the parent widget.
    event->accept();
}

void TGroupBox::mouseReleaseEvent(QMouseEvent* event)
{
    const bool click = FPressed && event->button() == Qt::LeftButton && IsOwnArea(this, event);
    FPressed = false;
    QGroupBox::mouseReleaseEvent(event);
    event->accept();
    if (click)
        emit Click();
}

TClickLabel::TClickLabel(const QString& text, QWidget* parent)
    : QLabel(text, parent)
{
}

void TClickLabel::mousePressEvent(QMouseEvent* event)
{
    FPressed = event->button() == Qt::LeftButton;
    event->accept();
}

void TClickLabel::mouseReleaseEvent(QMouseEvent* event)
{
    const bool click = FPressed && event->button() == Qt::LeftButton
                       && rect().contains(event->position().toPoint());
    FPressed = false;
    event->accept();
    if (click)
        emit Click();
}
