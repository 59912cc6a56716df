// The program's own start-up (the steps of app/main.cpp, with the settings
// file beside this executable), reporting when the main window is first
// painted; then the program's shut-down.
#include "app/Program.h"
#include "bench/ShownReport.h"
#include "mainwindow/main.h"
#include "settings/LoggerTypes.h"

#include <QApplication>

#include <cstdio>

int main(int argc, char* argv[])
{
    if (!PrepareProgram()) return 1;
    {
        QApplication app(argc, argv);
        app.setQuitOnLastWindowClosed(false);
        CreateForms();
        TShownReport report(MainForm);
        MainForm->show();
        app.exec();
        DestroyForms();
    }
    FreeSettingsIni();
    return 0;
}
