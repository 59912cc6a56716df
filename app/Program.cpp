/*
 * Builds and tears down the three global forms. CreateForms and DestroyForms work in opposite
 * orders on the same pointers, MainForm, PBCfgForm and AboutForm.
 */
#include "app/Program.h"

#include "dialogs/AboutUnit.h"
#include "dialogs/PBCfgUnit.h"
#include "mainwindow/main.h"
#include "serial/Comm32Pas.h"
#include "settings/LoggerTypes.h"
#include "widgets/Application.h"

#include <QCoreApplication>

void InstallDeviceResolver()
{
    SetCommDeviceResolver([](int32_t portNbr) { return MappedDevicePath(portNbr); });
}

void CreateForms()
{
    QCoreApplication::setApplicationName(QStringLiteral("wirescribe"));
    Application().SetTitle(QStringLiteral("Wirescribe"));
    MainForm = new TMainForm();
    PBCfgForm = new TPBCfgForm();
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
