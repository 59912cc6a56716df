// The program entry: the settings store, the application, the three windows,
// the loop; then the windows and the store go in the reverse order.

#include "app/Program.h"
#include "mainwindow/main.h"
#include "settings/LoggerTypes.h"

#include <QApplication>

#include <cstdio>

int main(int argc, char* argv[])
{
    if (!PrepareProgram()) return 1;
    int exitCode = 0;
    {
        QApplication app(argc, argv);
        // Without arguments the program is as written; files given open in
        // viewer windows.
        const TProgramArguments arguments = ParseProgramArguments(app.arguments().mid(1));
        if (!arguments.Error.isEmpty() || arguments.Help) {
            std::FILE* out = arguments.Help ? stdout : stderr;
            if (!arguments.Error.isEmpty()) std::fprintf(out, "%s\n", arguments.Error.toLocal8Bit().constData());
            std::fputs(ProgramUsage, out);
            FreeSettingsIni();
            return arguments.Help ? 0 : 2;
        }
        // The program ends when the main window asks for it, not when the
        // last window hides.
        app.setQuitOnLastWindowClosed(false);
        CreateForms();
        MainForm->show();
        OpenViewFiles(arguments.ViewFiles);
        exitCode = app.exec();
        DestroyForms();
    }
    FreeSettingsIni();
    return exitCode;
}
