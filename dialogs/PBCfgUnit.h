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

    // Loads all the controls from `Options`, shows the dialog modally and
    // returns its modal result: mrOk (the controls are copied back into
    // `Options`; the replay's fields only when "As Recorded" is chosen) or
    // mrCancel (`Options` is left exactly as it was).
    int Execute(TPlaybackOptions& Options);

    // Checks the three texts, all three and in order, then, when "As
    // Recorded" is chosen, the four replay texts in order; each failure sets
    // the modal result back to none, shows its message and focuses its edit.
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

    // Beyond the written dialog, below the pacing group, in the free space
    // left of the buttons: the replay's controls, usable only while "As
    // Recorded" is chosen; reached with Alt+R and after OK in tab order.
    QGroupBox* ReplayBox;
    QLabel* SpeedLabel;
    QLabel* MaxGapLabel;
    QLabel* LoopLabel;
    QLabel* StartAtLabel;
    QLineEdit* SpeedEdit;
    QLineEdit* MaxGapEdit;
    QLineEdit* LoopEdit;
    QLineEdit* StartAtEdit;

protected:
    void showEvent(QShowEvent* event) override;

private:
    // The replay's fields follow the choice of "As Recorded".
    void EnableReplayBox();

    bool FShownBefore = false;
};

// The one playback settings dialog, created hidden at start-up.
extern TPBCfgForm* PBCfgForm;
