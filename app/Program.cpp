#include "app/Program.h"

#include "dialogs/AboutUnit.h"
#include "dialogs/PBCfgUnit.h"
#include "mainwindow/main.h"
#include "serial/Comm32Pas.h"
#include "settings/LoggerTypes.h"
#include "widgets/Application.h"

#include "viewer/ViewerForm.h"
#include "widgets/UiServices.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <cstdio>

void InstallDeviceResolver()
{
    SetCommDeviceResolver([](int32_t portNbr) { return MappedDevicePath(portNbr); });
}

bool PrepareProgram()
{
    QString reason;
    if (!DisplayAvailable(reason)) {
        std::fprintf(stderr, "%s\n", reason.toLocal8Bit().constData());
        return false;
    }
    CreateSettingsIni(DefaultSettingsPath());
    InstallDeviceResolver();
    return true;
}

void CreateForms()
{
    QCoreApplication::setApplicationName(QStringLiteral("wirescribe"));
    Application().SetTitle(QStringLiteral("Wirescribe"));
    MainForm = new TMainForm();
    // Its controls wait for its first showing.
    PBCfgForm = new TPBCfgForm(nullptr, TPBCfgForm::TControls::OnFirstShow);
    AboutForm = new TAboutForm();
}

void DestroyForms()
{
    delete AboutForm;
    // Cleared at once, so the forms destroyed next find null here, not a dangling pointer.
    AboutForm = nullptr;
    delete PBCfgForm;
    PBCfgForm = nullptr;
    delete MainForm;
    MainForm = nullptr;
}

const char* const ProgramUsage = "Usage: wirescribe [FILE...]\n"
                                 "       wirescribe --view FILE...\n"
                                 "Opens the main window; each FILE also in a viewer window.\n";

TProgramArguments ParseProgramArguments(const QStringList& arguments)
{
    TProgramArguments result;
    bool options = true;
    bool viewGiven = false;
    for (const QString& argument : arguments) {
        if (options && argument == QLatin1String("--")) {
            options = false;
        } else if (options && argument == QLatin1String("--view")) {
            viewGiven = true;
        } else if (options && (argument == QLatin1String("--help") || argument == QLatin1String("-h"))) {
            result.Help = true;
        } else if (options && argument.startsWith(QLatin1Char('-')) && argument != QLatin1String("-")) {
            result.Error = QStringLiteral("wirescribe: unknown option %1").arg(argument);
            return result;
        } else {
            result.ViewFiles << argument;
        }
    }
    if (viewGiven && result.ViewFiles.isEmpty() && !result.Help)
        result.Error = QStringLiteral("wirescribe: --view needs a file");
    return result;
}

void OpenViewFiles(const QStringList& files)
{
    for (const QString& file : files) {
        const QFileInfo info(file);
        if (!info.isFile()) {
            ShowErrorBox(QStringLiteral("Cannot view ") + file, info.exists()
                                                                    ? QStringLiteral("It is not a file.")
                                                                    : QStringLiteral("There is no such file."));
            continue;
        }
        MainForm->OpenViewer(info.absoluteFilePath());
    }
}
