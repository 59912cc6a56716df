#pragma once
// A group box and a label that raise a click event; the group boxes' paint.

#include <QGroupBox>
#include <QLabel>

// A group box painted as its style paints it. Under the Fusion style of
// Qt 6.4 the frame's picture is read here, as a PNG and without asking the
// image plug-ins: Qt's own first reading of it loads every image plug-in,
// work the first paint of a window need not wait for. The pixels are the
// same.
class TFramedGroupBox : public QGroupBox {
    Q_OBJECT
public:
    using QGroupBox::QGroupBox;

protected:
    void paintEvent(QPaintEvent* event) override;
};

// Click fires when the user clicks the box's own area, outside its children.
class TGroupBox : public TFramedGroupBox {
    Q_OBJECT
public:
    TGroupBox(const QString& caption, QWidget* parent);

signals:
    void Click();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    bool FPressed = false;
};

// Click fires when the user clicks the label.
class TClickLabel : public QLabel {
    Q_OBJECT
public:
    TClickLabel(const QString& text, QWidget* parent);

signals:
    void Click();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    bool FPressed = false;
};
