#pragma once
// Unit PBCfgUnit: the playback settings dialog.

#include "settings/LoggerTypes.h"
#include "widgets/Forms.h"

class TPBCfgForm : public TModalForm {
    Q_OBJECT
public:
    explicit TPBCfgForm(QWidget* parent = nullptr);

    // Shows the dialog on `Options` and returns its modal result. Not built
    // yet: leaves the options alone and returns mrCancel.
    int Execute(TPlaybackOptions& Options);
};

// The one playback settings dialog, created hidden at start-up.
extern TPBCfgForm* PBCfgForm;
