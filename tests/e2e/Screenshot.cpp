// Screenshots of the real windows, one PNG per page of the main window, one
// of the About box, one of the Devices dialog, one of the viewer on a
// sample recording and one of the Tap dialog. scripts/screenshot runs it under Xvfb.
//
//   wirescribe_screenshot <output folder>
//
// The settings file is a temporary one that maps port 1 to a pseudo-terminal,
// so the Record and Playback pages show as they do with the port open; the
// port device label and the Devices dialog show this machine's devices.

#include "app/Program.h"
#include "dialogs/AboutUnit.h"
#include "dialogs/DevicesUnit.h"
#include "dialogs/TapUnit.h"
#include "mainwindow/main.h"
#include "serial/Comm32Pas.h"
#include "settings/LoggerTypes.h"
#include "viewer/ViewerForm.h"
#include "widgets/Application.h"

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <fcntl.h>
#include <unistd.h>

namespace {

bool Save(QWidget* widget, const QString& path)
{
    const bool ok = widget->grab().save(path);
    std::printf("%s %s\n", ok ? "wrote" : "FAILED", qPrintable(path));
    return ok;
}

// A GPS receiver's sentences, one a second in two or three chunks each, in
// two recordings: a recording and its timing file in `folder`.
QString WriteSampleRecording(const QString& folder)
{
    const std::string path = (folder + QStringLiteral("/gps.bin")).toStdString();
    std::ofstream record(path, std::ios::binary);
    std::ofstream timing(path + ".timing", std::ios::binary);
    timing << "# wirescribe timing 1\n# offset length microseconds\n";
    int64_t offset = 0;
    for (int segment = 0; segment < 2; ++segment) {
        timing << "segment start=" << (segment == 0 ? "2026-12-16T06:30:00.123Z" : "2026-12-16T07:15:02.500Z")
               << " line=9600,8,N,1 flow=none offset=" << offset << "\n";
        for (int second = 0; second < 20; ++second) {
            char sentence[96];
            std::snprintf(sentence, sizeof sentence,
                          "$GPGGA,%02d%02d%02d.00,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*47\r\n", 6 + segment,
                          30 + second / 60, second % 60);
            const std::string text = sentence;
            const size_t cuts[] = {0, 14, 41, text.size()};
            for (int part = 0; part < 3; ++part) {
                const size_t length = cuts[part + 1] - cuts[part];
                record.write(text.data() + cuts[part], static_cast<std::streamsize>(length));
                timing << offset << ' ' << length << ' ' << second * 1000000 + part * 14583 << "\n";
                offset += static_cast<int64_t>(length);
            }
        }
    }
    return QString::fromStdString(path);
}

}  // namespace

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
    SetCommDeviceResolver(
        [slave](int32_t port) { return port == 1 ? slave : "/nonexistent/COM" + std::to_string(port); });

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
            if (devices) devices->CloseBtn->click();
        });
        MainForm->DevicesBtn->click();

        TViewerForm* viewer = MainForm->OpenViewer(WriteSampleRecording(settingsDir.path()));
        viewer->resize(860, 460);
        while (viewer->Index().Indexing()) QApplication::processEvents();
        viewer->FindKindCombo->setCurrentIndex(1);
        viewer->FindEdit->setText(QStringLiteral("063007"));
        viewer->FindNextBtn->click();
        while (viewer->Searching()) QApplication::processEvents();
        QApplication::processEvents();
        ok = Save(viewer, outDir + QStringLiteral("/7-viewer.png")) && ok;
        MainForm->TapBtn->click();
        MainForm->TapForm->BridgeBtn->click();
        QApplication::processEvents();
        ok = Save(MainForm->TapForm, outDir + QStringLiteral("/8-tap.png")) && ok;
        MainForm->close();
    });
    const int rc = app.exec();
    DestroyForms();
    FreeSettingsIni();
    close(master);
    return rc == 0 && ok ? 0 : 1;
}
