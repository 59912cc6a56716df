// The program entry: the settings store, the application, the three windows,
// the loop; then the windows and the store go in the reverse order.

#include "app/Program.h"
#include "mainwindow/main.h"
#include "settings/LoggerTypes.h"

#include <QApplication>

#include <cstdio>

int main(int argc, char* argv[])
{
    QString reason;
    if (!DisplayAvailable(reason)) {
        std::fprintf(stderr, "%s\n", reason.toLocal8Bit().constData());
        return 1;
    }

    CreateSettingsIni(DefaultSettingsPath());
    InstallDeviceResolver();
    int exitCode = 0;
    {
        QApplication app(argc, argv);
        // The program ends when the main window asks for it, not when the
        // last window hides.
        app.setQuitOnLastWindowClosed(false);
        CreateForms();
        MainForm->show();
        exitCode = app.exec();
        DestroyForms();
    }
    FreeSettingsIni();
    return exitCode;
}
