// Screenshots of the viewer window on a sample recording, at the size it
// opens at and at twice the font, and on a tap recording, for docs/screenshots/:
//
//   xvfb-run -a -s "-screen 0 1024x768x24" build/default/tests/viewer/viewer_screenshot docs/screenshots
//
// The settings file is a temporary one, so the viewer opens at its default
// place and size.

#include "recordings/Checks.h"
#include "recordings/TapTiming.h"
#include "settings/LoggerTypes.h"
#include "viewer/ViewerForm.h"

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QTemporaryDir>

#include <cstdio>
#include <fstream>
#include <string>

namespace {

bool Save(QWidget* widget, const QString& path)
{
    const bool ok = widget->grab().save(path);
    std::printf("%s %s (%dx%d)\n", ok ? "wrote" : "FAILED", qPrintable(path), widget->width(), widget->height());
    return ok;
}

// A GPS receiver's sentences, one a second in three chunks each, in two
// recordings: a recording and its timing file in `folder`.
QString WriteSampleRecording(const QString& folder)
{
    const std::string path = (folder + QStringLiteral("/gps.bin")).toStdString();
    std::ofstream record(path, std::ios::binary);
    std::ofstream timing(path + ".timing", std::ios::binary);
    timing << "# wirescribe timing 1\n";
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

// A tap between a host program and a Modbus RTU meter: a request (in two
// chunks), the meter's response 9 ms later, every 100 ms.
QString WriteSampleTap(const QString& folder)
{
    const std::string name = (folder + QStringLiteral("/meter")).toStdString();
    TTapTimingWriter writer(name);
    writer.AddStream("host", "/home/ada/ttyTAP", TPortSettings{});
    writer.AddStream("device", "/dev/ttyUSB0", TPortSettings{});
    std::ofstream host(name + ".host", std::ios::binary), device(name + ".device", std::ios::binary);
    const auto withCrc = [](std::string frame) {
        const uint16_t crc =
            CheckValue(TCheckKind::Crc16Modbus, reinterpret_cast<const uint8_t*>(frame.data()), frame.size());
        return frame + static_cast<char>(crc & 0xFF) + static_cast<char>(crc >> 8);
    };
    const std::string request = withCrc(std::string("\x01\x03\x00\x64\x00\x02", 6));
    const std::string response = withCrc(std::string("\x01\x03\x04\x00\x0a\x01\x00", 7));
    for (int i = 0; i < 24; ++i) {
        const int64_t at = 1'000'000'000 + int64_t{i} * 100'000'000;
        host << request.substr(0, 4) << std::flush;
        writer.Add(0, 4, at);
        host << request.substr(4) << std::flush;
        writer.Add(0, 4, at + 1'500'000);
        device << response << std::flush;
        writer.Add(1, 9, at + 11'000'000 + (i % 3) * 400'000);
    }
    writer.Flush();
    return QString::fromStdString(name + ".timing");
}

bool ShootTap(const QString& file, const QString& path)
{
    auto* viewer = new TViewerForm(file);
    viewer->show();
    while (viewer->Index().Indexing()) QApplication::processEvents();
    viewer->FrameCombo->lineEdit()->setText(QStringLiteral("gap:3.5c"));
    viewer->FrameCombo->setCurrentIndex(1);
    viewer->CheckCombo->setCurrentIndex(1);
    viewer->DecodeCombo->setCurrentIndex(1);
    while (viewer->Framing() && viewer->Framing()->Indexing()) QApplication::processEvents();
    viewer->RowsView->selectRow(3);
    for (int i = 0; i < 20; ++i) QApplication::processEvents();
    const bool ok = Save(viewer, path);
    delete viewer;
    return ok;
}

bool Shoot(const QString& file, int fontScale, const QString& path)
{
    auto* viewer = new TViewerForm(file);
    if (fontScale > 1) {
        QFont font = viewer->font();
        font.setPixelSize(font.pixelSize() * fontScale);
        viewer->setFont(font);
    }
    viewer->show();
    while (viewer->Index().Indexing()) QApplication::processEvents();
    viewer->FindKindCombo->setCurrentIndex(1);
    viewer->FindEdit->setText(QStringLiteral("063007"));
    viewer->FindNextBtn->click();
    while (viewer->Searching()) QApplication::processEvents();
    for (int i = 0; i < 20; ++i) QApplication::processEvents();
    const bool ok = Save(viewer, path);
    delete viewer;
    return ok;
}

}  // namespace

int main(int argc, char* argv[])
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: viewer_screenshot <output folder>\n");
        return 2;
    }
    QApplication app(argc, argv);
    const QString outDir = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(outDir);
    QTemporaryDir settingsDir;
    CreateSettingsIni(settingsDir.filePath(QStringLiteral("wirescribe.ini")).toStdString());
    const QString file = WriteSampleRecording(settingsDir.path());
    bool ok = Shoot(file, 1, outDir + QStringLiteral("/viewer-default.png"));
    ok = Shoot(file, 2, outDir + QStringLiteral("/viewer-2x.png")) && ok;
    ok = ShootTap(WriteSampleTap(settingsDir.path()), outDir + QStringLiteral("/viewer-tap.png")) && ok;
    FreeSettingsIni();
    return ok ? 0 : 1;
}
