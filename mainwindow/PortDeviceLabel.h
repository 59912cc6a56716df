#pragma once
// The main window's port device label: what the selected port number opens
// (dialogs/DevicesUnit.h, DescribePortDevice), kept current with a light
// poll of the listing while it is visible (nothing is opened, and the window
// never waits for it). It reads the devices when its port number is set,
// every second while visible, and when shown after a tick passed hidden.

#include "serial/PortInfo.h"

#include <QLabel>
#include <QString>
#include <QTimer>

#include <cstdint>

// The one-line label under the Comm Port group: what the selected port
// number opens, kept current while it is visible. Its accessible name is
// the whole line.
class TPortDeviceLabel : public QLabel {
    Q_OBJECT
public:
    explicit TPortDeviceLabel(QWidget* parent, TPortSources sources = {});

    void SetPortNbr(int32_t portNbr);
    int32_t PortNbr() const { return FPortNbr; }
    // Reads the devices and the mapping again (also every second while visible).
    void Refresh();
    const QString& FullText() const { return FText; }

signals:
    // After every reading of the devices and the mapping.
    void Changed();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void ShowText();

    TPortSources FSources;
    int32_t FPortNbr = 1;
    QString FText;
    QTimer* FTimer;
    bool FRead = false;  // read at least once
    bool FMissedTick = false;  // a tick came while hidden: showing reads again
};
