#include "dialogs/PBCfgUnit.h"

TPBCfgForm* PBCfgForm = nullptr;

TPBCfgForm::TPBCfgForm(QWidget* parent)
    : TModalForm(parent)
{
    setWindowTitle(QStringLiteral("Playback Configuration"));
}

int TPBCfgForm::Execute(TPlaybackOptions& /*Options*/)
{
    return mrCancel;
}
