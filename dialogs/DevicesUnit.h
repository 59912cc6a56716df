#pragma once
// Unit DevicesUnit: which serial device each port number opens. The Devices
// dialog lists the serial devices of this machine with what the system says
// of each and maps a port number to one (section [Devices] of the settings
// file). It watches the devices come and go with a light poll of the
// listing (nothing is opened, and the window never waits for it); so does
// the main window's port device label (mainwindow/PortDeviceLabel.h), which
// names what the selected port opens with DescribePortDevice.

#include "devices/PortDevices.h"  // the rows the dialog lists
#include "serial/PortInfo.h"
#include "settings/LoggerTypes.h"
#include "widgets/ComboBox.h"
#include "widgets/Forms.h"

#include <QLabel>
#include <QLineEdit>
#include <QTimer>
#include <QTreeWidget>

#include <vector>

// How often the listing is read again while it is shown.
constexpr int DeviceRefreshInterval = 1000;

// The port number `portNbr` opens now and what it is:
// "Port 3: /dev/serial/by-id/usb-FTDI_... (FTDI FT232R USB UART, present)";
// "Port 0: no device" for a port number below 1.
std::string DescribePortDevice(int32_t portNbr, const TPortSources& sources = {});

class TDevicesForm : public TModalForm {
    Q_OBJECT
public:
    explicit TDevicesForm(QWidget* parent = nullptr, TPortSources sources = {});

    // Reads the devices and the mappings, shows the dialog modally with
    // `portNbr` chosen and the device it opens selected (else the first),
    // and returns when it is closed.
    int Execute(int32_t portNbr = 1);

    // Reads the listing and the mappings again; the list is rebuilt only
    // when they changed, keeping the selected device.
    void Refresh();

    // The device of the selected row is mapped to the chosen port number
    // ("COM<n>=<stable name or path>"); a refused write shows "Unable to
    // write to <file>" and changes nothing.
    void SaveBtnClick(QObject* Sender);
    // The chosen port number's mapping is removed.
    void RemoveBtnClick(QObject* Sender);
    // Tries a connection to the selected network port now and shows how it
    // answered (the dialog never does this by itself).
    void CheckBtnClick(QObject* Sender);
    // Maps the chosen port number to the network port URL typed in; a
    // malformed URL is refused with an error box saying why, and a port
    // number that opens something else already asks first. Enter in the
    // field does the same (never Save Mapping).
    void MapUrlBtnClick(QObject* Sender);
    void DeviceListSelect(QObject* Sender);
    void PortComboChange(QObject* Sender);
    void RefreshTimerTimer(QObject* Sender);

    const std::vector<TDeviceRow>& Rows() const { return FRows; }
    // The selected row, or nullptr.
    const TDeviceRow* SelectedRow() const;
    int32_t ChosenPortNbr() const { return PortCombo->currentIndex() + 1; }

    QLabel* DevicesLabel;
    QTreeWidget* DeviceList;
    QLabel* DetailsLabel;
    QLabel* PortLabel;
    TComboBox* PortCombo;
    TButton* SaveBtn;
    TButton* RemoveBtn;
    TButton* CheckBtn;
    QLabel* UrlLabel;
    QLineEdit* UrlEdit;
    TButton* MapUrlBtn;
    TButton* CloseBtn;
    QLabel* FileLabel;
    QTimer* RefreshTimer;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void FillList();
    void FitColumns();
    void UpdateControls();

    TPortSources FSources;
    std::vector<TDeviceRow> FRows;
};
