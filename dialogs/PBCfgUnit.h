#pragma once
// Unit PBCfgUnit: the playback settings dialog. It edits a TPlaybackOptions
// record that its caller owns; the caller saves the record.

#include "settings/LoggerTypes.h"
#include "widgets/Forms.h"
#include "widgets/RadioGroup.h"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>

class TPBCfgForm : public TModalForm {
    Q_OBJECT
public:
    explicit TPBCfgForm(QWidget* parent = nullptr);

    // Loads all four controls from `Options`, shows the dialog modally and
    // returns its modal result: mrOk (the controls are copied back into
    // `Options`) or mrCancel (`Options` is left exactly as it was).
    int Execute(TPlaybackOptions& Options);

    // Checks the three texts, all three and in order; each failure sets the
    // modal result back to none, shows its message and focuses its edit.
    void OKBtnClick(QObject* Sender);

    TRadioGroup* PBDelayRadioGrp;
    QGroupBox* DelayParamsBox;
    QLabel* Label1;
    QLabel* Label2;
    QLabel* Label3;
    QLineEdit* CharCountEdit;
    QLineEdit* SpecialCharEdit;
    QLineEdit* DelayEdit;
    TButton* CancelBtn;
    TButton* OKBtn;

protected:
    void showEvent(QShowEvent* event) override;

private:
    bool FShownBefore = false;
};

// The one playback settings dialog, created hidden at start-up.
extern TPBCfgForm* PBCfgForm;
