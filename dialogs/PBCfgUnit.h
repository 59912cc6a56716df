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
    // When the controls are made: in the constructor, or when the dialog is
    // first executed or shown (the program's start-up makes the dialog that
    // way: nothing of it is shown before).
    enum class TControls { Now, OnFirstShow };
    explicit TPBCfgForm(QWidget* parent = nullptr, TControls controls = TControls::Now);

    // Makes the controls unless they are made (all the pointers below are
    // null until then).
    void CreateControls();

    // Loads all the controls from `Options`, shows the dialog modally and
    // returns its modal result: mrOk (the controls are copied back into
    // `Options`; the replay's fields only when "As Recorded" is chosen) or
    // mrCancel (`Options` is left exactly as it was).
    int Execute(TPlaybackOptions& Options);

    // Checks the three texts, all three and in order, then, when "As
    // Recorded" is chosen, the four replay texts in order; each failure sets
    // the modal result back to none, shows its message and focuses its edit.
    void OKBtnClick(QObject* Sender);

    TRadioGroup* PBDelayRadioGrp = nullptr;
    QGroupBox* DelayParamsBox = nullptr;
    QLabel* Label1 = nullptr;
    QLabel* Label2 = nullptr;
    QLabel* Label3 = nullptr;
    QLineEdit* CharCountEdit = nullptr;
    QLineEdit* SpecialCharEdit = nullptr;
    QLineEdit* DelayEdit = nullptr;
    TButton* CancelBtn = nullptr;
    TButton* OKBtn = nullptr;

    // Beyond the written dialog, below the pacing group, in the free space
    // left of the buttons: the replay's controls, usable only while "As
    // Recorded" is chosen; reached with Alt+R and after OK in tab order.
    QGroupBox* ReplayBox = nullptr;
    QLabel* SpeedLabel = nullptr;
    QLabel* MaxGapLabel = nullptr;
    QLabel* LoopLabel = nullptr;
    QLabel* StartAtLabel = nullptr;
    QLineEdit* SpeedEdit = nullptr;
    QLineEdit* MaxGapEdit = nullptr;
    QLineEdit* LoopEdit = nullptr;
    QLineEdit* StartAtEdit = nullptr;

    // Makes the controls first when showing.
    void setVisible(bool visible) override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    // The replay's fields follow the choice of "As Recorded".
    void EnableReplayBox();

    bool FControlsMade = false;
    bool FShownBefore = false;
};

// The one playback settings dialog, created hidden at start-up.
extern TPBCfgForm* PBCfgForm;
