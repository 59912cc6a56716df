#include "app/Program.h"

#include <QtGlobal>

bool DisplayAvailable(QString& reason)
{
    // A platform chosen by hand (offscreen, vnc, ...) needs no display.
    if (!qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") || !qEnvironmentVariableIsEmpty("DISPLAY")
        || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        return true;
    reason = QStringLiteral("wirescribe: no display found (neither DISPLAY nor WAYLAND_DISPLAY is set); "
                            "to run it without a screen, use: xvfb-run -a build/release/app/wirescribe");
    return false;
}
