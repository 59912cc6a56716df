// The window on a network port: a port number mapped to an rfc2217:// or
// tcp:// URL opens, takes its line settings to the server's port, records
// and plays back byte for byte; the server ending under a recording is the
// device gone, with every byte received before it in the file; open failures
// show the written boxes with the reason below. A real ser2net (and socat)
// on 127.0.0.1 serves a pseudo-terminal pair whose far end the test drives.

#include "tests/mainwindow/RecPlayFixture.h"

#include "serial/NetDevice.h"
#include "serial/posix_termios2.h"
#include "tests/support/Ser2Net.h"

#include <numeric>

namespace {

class NetPortTest : public TRecPlayTest {
protected:
    void SetUp() override
    {
        TRecPlayTest::SetUp();
        // The state of a network device is kept by URL outside the window and outlives a test.
        // Clearing it lets each test start from "not checked", which the label's text depends on.
        ForgetNetDeviceStates();
    }

    // Port 3 mapped to `url`, with `settings` lines for [PortSettings].
    void OpenWindowOn(const std::string& url, const QString& settings = QString())
    {
        // The extra settings are placed before the [Devices] heading so that they fall into
        // [PortSettings]. Each one has to end in a line break, or the heading would run into it.
        WriteIni(QStringLiteral("[PortSettings]\nPortNbr=3\n") + settings
                 + QStringLiteral("[Devices]\nCOM3=%1\n").arg(QString::fromStdString(url)));
        CreateForm();
    }

    // Bytes that a network port is likely to spoil: every value once, among them the XON and XOFF
    // characters, then a run of 0xFF, which telnet and so RFC 2217 has to double on the wire, then
    // a run of zeros, then random data. Together they are 256 + 300 + 300 + 20000 = 20856 bytes.
    static std::string TrickyBytes()
    {
        std::string bytes(256, '\0');
        std::iota(bytes.begin(), bytes.end(), '\0');
        return bytes + std::string(300, '\xFF') + std::string(300, '\0') + RandomBytes(20000, 21);
    }
};

TEST_F(NetPortTest, TheBitRateChosenInTheWindowArrivesAtTheServersPort)
{
    TSer2Net server;
    OpenWindowOn(server.Rfc2217Url(), QStringLiteral("BitRate=57600\n"));
    // The label names the port as not checked, because merely showing the window does not connect
    // to the server.
    EXPECT_EQ(Form->PortDeviceLabel->FullText(),
              QString::fromStdString("Port 3: " + server.Rfc2217Url() + " (RFC 2217 network port, not checked)"));
    Click(Form->OpenPortBtn);
    ASSERT_TRUE(Form->FComm && Form->FComm->IsOpen()) << server.Log();
    EXPECT_TRUE(Ui.Boxes.empty());
    EXPECT_EQ(Form->StatusPanels[0]->text(), QStringLiteral(" Port Open"));
    TPosixLine line;
    // The rate is read from the serial port that the server holds, not from the window or its
    // settings. So it proves that the value went over the network and was applied there.
    ASSERT_TRUE(PosixGetLine(server.Line().PortFd(), line));
    EXPECT_EQ(line.BitRate, 57600u);
    Form->PortDeviceLabel->Refresh();
    EXPECT_EQ(Form->PortDeviceLabel->FullText(),
              QString::fromStdString("Port 3: " + server.Rfc2217Url() + " (RFC 2217 network port, connected)"));

    // Another rate at the next Open.
    Click(Form->ClosePortBtn);
    // The rate is typed while the port is closed, and the next Open has to carry it to the server;
    // 19200 here differs from the 57600 in the settings file.
    TypeBitRate(QStringLiteral("19200"));
    ClickBitRateBox();
    Click(Form->OpenPortBtn);
    ASSERT_TRUE(Form->FComm && Form->FComm->IsOpen());
    ASSERT_TRUE(PosixGetLine(server.Line().PortFd(), line));
    EXPECT_EQ(line.BitRate, 19200u);
}

TEST_F(NetPortTest, ARecordingAndAPlaybackAreByteExactBothWays)
{
    for (const bool rfc2217 : {true, false}) {
        SCOPED_TRACE(rfc2217 ? "rfc2217" : "tcp");
        TSer2Net server;
        OpenWindowOn(rfc2217 ? server.Rfc2217Url() : server.TcpUrl(), QStringLiteral("BitRate=4000000\n"));
        Click(Form->OpenPortBtn);
        ASSERT_TRUE(Form->FComm && Form->FComm->IsOpen());
        // An open connection on this side does not yet mean that the server passes on its serial
        // line. Bytes written to the line before that might not reach the recorder.
        ASSERT_TRUE(server.WaitServing());

        const std::string bytes = TrickyBytes();
        const QString record = PathOf(QStringLiteral("net.bin"));
        // Both passes use the same file name, so the first pass's recording is removed and cannot
        // stand in for the second.
        QFile::remove(record);
        StartRecording(record);
        server.Line().Write(bytes);
        // Recording is stopped only when every byte has been counted; stopping earlier would cut
        // off what is still on its way.
        ASSERT_TRUE(WaitUntil([&] { return Form->FRecorder.BytesSaved() == bytes.size(); }));
        Click(Form->StartRecBtn);
        EXPECT_TRUE(ReadFile(record) == bytes);

        const QString play = WriteFile(QStringLiteral("play.bin"), bytes);
        Playback(play);
        EXPECT_EQ(PlaybackMessages().last(),
                  QStringLiteral("Playback done! %1 bytes sent").arg(static_cast<qulonglong>(bytes.size())));
        EXPECT_TRUE(server.Line().Read(bytes.size()) == bytes);
        // The window belongs to the fixture and would outlive the server of this pass. Destroying
        // it here closes the port while the server still runs.
        Form.reset();
    }
}

TEST_F(NetPortTest, TheServerEndingIsTheDeviceGoneWithEveryByteReceivedInTheFile)
{
    TSer2Net server;
    OpenWindowOn(server.Rfc2217Url(), QStringLiteral("BitRate=4000000\n"));
    Click(Form->OpenPortBtn);
    ASSERT_TRUE(Form->FComm && Form->FComm->IsOpen());
    const QString record = PathOf(QStringLiteral("gone.bin"));
    StartRecording(record);

    // The recorder holds off while the bytes arrive and the server goes, so
    // they are still in the driver's queue when the connection ends.
    Form->PollTimer->stop();
    const std::string bytes = TrickyBytes();
    server.Line().Write(bytes);
    char none[1];
    // Waits until all 20856 bytes are in the driver's queue. The read asks for zero bytes, so it
    // takes nothing out of the queue that the recorder is to find later.
    ASSERT_TRUE(WaitUntil([&] {
        Form->FComm->ReadData(none, 0);
        return Form->FComm->ComStat().cbInQue == bytes.size();
    }));
    server.Kill();
    // The timer may start again only after the loss is known. Otherwise the recorder could empty
    // the queue while the connection still stood, and the test would not cover bytes left over
    // from a lost one.
    ASSERT_TRUE(WaitUntil([&] { return NetDeviceState(server.Rfc2217Url()) == TNetState::Lost; }));
    Form->PollTimer->start();

    // A Tag of 0 means that no recording runs. Nobody clicks the button here: the recorder itself
    // has to end the recording once the queue is drained.
    ASSERT_TRUE(WaitUntil([&] { return Form->StartRecBtn->Tag == 0; }));
    EXPECT_TRUE(ReadFile(record) == bytes);
    const QStringList messages = RecordMessages();
    // The next check reads the last message but one, so at least two have to be there.
    ASSERT_GE(messages.size(), 2);
    EXPECT_EQ(messages[messages.size() - 2], QStringLiteral("Recording halted - comm port not open!"));
    EXPECT_EQ(messages.last(),
              QStringLiteral("Recording stopped, %1 bytes captured").arg(static_cast<qulonglong>(bytes.size())));
    EXPECT_TRUE(WaitUntil([&] { return Form->StatusPanels[0]->text() == QStringLiteral(" Port Closed"); }));
    Form->PortDeviceLabel->Refresh();
    EXPECT_TRUE(Form->PortDeviceLabel->FullText().endsWith(QStringLiteral("(RFC 2217 network port, connection lost)")));
}

TEST_F(NetPortTest, OpenFailuresShowTheWrittenBoxesWithTheReasonBelow)
{
    TSer2Net server;
    // Nothing listens on the free port, so the connection is refused at once, without a wait for a
    // time limit.
    const std::string nobody = "rfc2217://127.0.0.1:" + std::to_string(FreeTcpPort());
    const struct {
        std::string Url;
        QString Settings;
        QString Text;
        QString Reason;
    } cases[] = {
        {nobody, QString(), QStringLiteral("Could not open port: Open failed"),
         QString::fromStdString("The connection to " + nobody.substr(10)
                                + " was refused: nothing listens on that port. Check the port number and that the "
                                  "serial server runs there.")},
        {server.Rfc2217Url(), QStringLiteral("StopBits=1\n"), QStringLiteral("Could not open port: Set DCB error"),
         QString::fromStdString("The device " + server.Rfc2217Url()
                                + " refused a line setting: stop bits 1.5 (no answer from the server within 2 s).")},
    };
    for (const auto& c : cases) {
        OpenWindowOn(c.Url, c.Settings);
        // Only the boxes that the click on Open brings up are to be counted, so earlier ones are
        // dropped, among them those of the case before.
        Ui.Boxes.clear();
        Click(Form->OpenPortBtn);
        // Either state will do after a failure: no port object at all, or one that is not open.
        EXPECT_FALSE(Form->FComm && Form->FComm->IsOpen());
        ASSERT_EQ(Ui.Boxes.size(), 2u);
        EXPECT_EQ(Ui.Boxes[0].Caption, QStringLiteral("Error"));
        EXPECT_EQ(Ui.Boxes[0].Text, c.Text);
        EXPECT_EQ(Ui.Boxes[0].InformativeText, c.Reason);
        EXPECT_EQ(Ui.Boxes[1].Text, QStringLiteral("Could not open the comm port!"));
        EXPECT_EQ(Form->StatusPanels[0]->text(), QStringLiteral(" Port Closed"));
        Form.reset();
    }
}

}  // namespace
