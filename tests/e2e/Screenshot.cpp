// Screenshots of the real windows, one PNG per page of the main window, one
// of the About box and one of the Devices dialog. scripts/screenshot runs it
// under Xvfb.
//
//   wirescribe_screenshot <output folder>
//
// The settings file is a temporary one that maps port 1 to a pseudo-terminal,
// so the Record and Playback pages show as they do with the port open; the
// port device label and the Devices dialog show this machine's devices.

#include "app/Program.h"
#include "dialogs/AboutUnit.h"
#include "dialogs/DevicesUnit.h"
#include "mainwindow/main.h"
#include "serial/Comm32Pas.h"
#include "settings/LoggerTypes.h"
#include "widgets/Application.h"

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

namespace {

bool Save(QWidget* widget, const QString& path)
{
    const bool ok = widget->grab().save(path);
    std::printf("%s %s\n", ok ? "wrote" : "FAILED", qPrintable(path));
    return ok;
}

} // namespace

int main(int argc, char* argv[])
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: wirescribe_screenshot <output folder>\n");
        return 2;
    }
    QApplication app(argc, argv);
    const QString outDir = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(outDir);

    QTemporaryDir settingsDir;
    CreateSettingsIni(settingsDir.filePath(QStringLiteral("wirescribe.ini")).toStdString());
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
        std::fprintf(stderr, "wirescribe_screenshot: no pseudo-terminal\n");
        return 1;
    }
    const std::string slave = ptsname(master);
    SaveDeviceMapping(1, slave);
    SetCommDeviceResolver([slave](int32_t port) {
        return port == 1 ? slave : "/nonexistent/COM" + std::to_string(port);
    });

    CreateForms();
    MainForm->show();
    bool ok = true;
    QTimer::singleShot(300, [&] {
        MainForm->OpenPortBtn->click();
        const char* const names[4] = {"1-serial-config", "2-record", "3-playback", "4-about"};
        for (int page = 0; page < 4; ++page) {
            MainForm->MainPageCntl->SetActivePageIndex(page);
            QApplication::processEvents();
            ok = Save(MainForm, outDir + QStringLiteral("/%1.png").arg(QString::fromLatin1(names[page]))) && ok;
        }
        QTimer::singleShot(300, [&] {
            ok = Save(AboutForm, outDir + QStringLiteral("/5-about-box.png")) && ok;
            AboutForm->OKBtn->click();
        });
        AboutForm->ShowAbout();
        MainForm->MainPageCntl->SetActivePageIndex(0);
        QTimer::singleShot(300, [&] {
            auto* devices = qobject_cast<TDevicesForm*>(QApplication::activeModalWidget());
            ok = devices && Save(devices, outDir + QStringLiteral("/6-devices.png")) && ok;
            if (devices)
                devices->CloseBtn->click();
        });
        MainForm->DevicesBtn->click();
        MainForm->close();
    });
    const int rc = app.exec();
    DestroyForms();
    FreeSettingsIni();
    close(master);
    return rc == 0 && ok ? 0 : 1;
}
