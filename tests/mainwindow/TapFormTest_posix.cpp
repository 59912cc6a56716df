// The proxy from the Tap dialog: the link the host program opens, and
// forwarding both ways through it, recorded; ports typed as paths.

#include "tests/mainwindow/TapFormFixture.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace {

using TapProxyFormTest = TTapFormTest;

TEST_F(TapProxyFormTest, TheProxyMakesItsLinkAndForwards)
{
    TPty device;
    TTapForm& tap = OpenTap();
    EXPECT_TRUE(tap.ProxyBtn->isEnabled());
    Click(tap.ProxyBtn);
    EXPECT_FALSE(tap.PortBCombo->isEnabled());
    EXPECT_TRUE(tap.PtyEdit->isEnabled());
    const QString link = TempDir.filePath(QStringLiteral("ttyTAP"));
    TypeInto(tap.PortACombo, QString::fromStdString(device.SlavePath()));
    TypeInto(tap.PtyEdit, link);
    TypeInto(tap.NameEdit, Recording());
    Click(tap.StartBtn);
    ASSERT_TRUE(tap.Running()) << TapLogText(tap).toStdString();
    EXPECT_TRUE(TapLogText(tap).contains(QStringLiteral("Pty ready: ") + link));

    // The host program opens the link.
    const int host = ::open(link.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(host, 0);
    termios raw{};
    ASSERT_EQ(::tcgetattr(host, &raw), 0);
    ::cfmakeraw(&raw);
    ASSERT_EQ(::tcsetattr(host, TCSANOW, &raw), 0);
    const std::string request = "\x01\x03\x00\x10\x00\x02\xC5\xCE";
    const std::string response = TapFormPattern(300, 3);
    ASSERT_EQ(::write(host, request.data(), request.size()), static_cast<ssize_t>(request.size()));
    std::string atDevice;
    ASSERT_TRUE(ReadFarEnd(device, atDevice, request.size()));
    EXPECT_EQ(atDevice, request);
    device.Write(response);
    std::string atHost;
    ASSERT_TRUE(ProcessEventsUntil([&] {
        char buffer[512];
        const ssize_t n = ::read(host, buffer, sizeof buffer);
        if (n > 0) atHost.append(buffer, static_cast<size_t>(n));
        return atHost.size() >= response.size();
    }));
    EXPECT_EQ(atHost, response);
    Click(tap.StopBtn);
    ASSERT_TRUE(ProcessEventsUntil([&] { return !tap.Running(); }));
    ::close(host);
    EXPECT_EQ(TapFileBytes(Recording() + QStringLiteral(".host")), QByteArray::fromStdString(request));
    EXPECT_EQ(TapFileBytes(Recording() + QStringLiteral(".device")), QByteArray::fromStdString(response));
}

// A device typed as its path (or a link to it) is the port it is: the one
// the window has open is refused so too.
TEST_F(TapProxyFormTest, ThePortTheWindowHasOpenIsRefusedByItsPathToo)
{
    TPty mine;
    TPty other;
    WriteIni(DeviceLine(2, mine) + QStringLiteral("[PortSettings]\nPortNbr=2\n"));
    const QString link = TempDir.filePath(QStringLiteral("ttyLinked"));
    ASSERT_EQ(::symlink(mine.SlavePath().c_str(), link.toLocal8Bit().constData()), 0);
    TTapForm& tap = OpenTap();
    Click(Form->OpenPortBtn);
    ASSERT_TRUE(Form->FComm && Form->FComm->IsOpen());
    Click(tap.BridgeBtn);
    for (const QString& portA : {QString::fromStdString(mine.SlavePath()), link}) {
        SCOPED_TRACE(portA.toStdString());
        tap.LogList->clear();
        TypeInto(tap.PortACombo, portA);
        TypeInto(tap.PortBCombo, QString::fromStdString(other.SlavePath()));
        TypeInto(tap.NameEdit, Recording());
        Click(tap.StartBtn);
        EXPECT_FALSE(tap.Running());
        EXPECT_TRUE(TapLogText(tap).contains(QStringLiteral("Port A (") + QString::fromStdString(mine.SlavePath())
                                             + QStringLiteral(") is open in the main window")))
            << TapLogText(tap).toStdString();
        EXPECT_FALSE(other.SlaveInUse());
    }
}

}  // namespace
