// File names and device paths with control characters in them (a line
// break, an escape sequence): each log line stays one line, and the port
// device label shows the controls as codes. POSIX: Windows file names
// cannot hold them.

#include "tests/mainwindow/RecPlayFixture.h"

#include <QAccessible>

namespace {

class NamesInLogsTest : public TRecPlayTest {};

TEST_F(NamesInLogsTest, AFileNameWithALineBreakStaysOnOneLogLine)
{
    OpenPortOnPty();
    const QString path = PathOf(QStringLiteral("a\nb\x1b[2Jc.bin"));
    StartRecording(path);
    Pty->Write("x");
    ASSERT_TRUE(WaitUntil([&] { return Form->FRecorder.BytesSaved() == 1; }));
    Click(Form->StartRecBtn);
    const QString shown = PathOf(QStringLiteral("a\\x0Ab\\x1B[2Jc.bin"));
    EXPECT_EQ(RecordMessages(), (QStringList{QStringLiteral("Starting to record to file ") + shown,
                                             QStringLiteral("Data received -  78..."),
                                             QStringLiteral("Recording stopped, 1 bytes captured")}));
    EXPECT_EQ(ReadFile(path), "x");

    Playback(path);
    EXPECT_EQ(PlaybackMessages(),
              (QStringList{QStringLiteral("Playback started for file ") + shown, QStringLiteral("Data sent -  78"),
                           QStringLiteral("Playback done! 1 bytes sent")}));
}

TEST_F(NamesInLogsTest, APortMappedToAPathWithControlsShowsThemAsCodes)
{
    const QString dir = TempDir.path();
    WriteIni(QStringLiteral("[Devices]\nCOM1=%1/x\x1b[31mred\x07\n").arg(dir));
    CreateForm();
    const QString expected = QStringLiteral("Port 1: %1/x\\x1B[31mred\\x07 (missing)").arg(dir);
    EXPECT_EQ(Form->PortDeviceLabel->accessibleName(), expected);
}

}  // namespace
