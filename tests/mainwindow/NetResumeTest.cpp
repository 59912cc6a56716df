// Resume and network ports: a network port is connected only by opening it,
// so Resume does not wait for one. The box is disabled (and says why) while
// the selected port number opens a network port, and a recording whose server
// goes says so in the record log before the halt line. A real ser2net on
// 127.0.0.1 serves the port.

#include "tests/mainwindow/RecPlayFixture.h"

#include "serial/NetDevice.h"
#include "tests/support/Ser2Net.h"

namespace {

class NetResumeTest : public TRecPlayTest {
protected:
    void SetUp() override
    {
        TRecPlayTest::SetUp();
        ForgetNetDeviceStates();
    }
};

TEST_F(NetResumeTest, TheBoxSaysANetworkPortDoesNotResumeAndTheLogSaysWhyItHalted)
{
    TSer2Net server;
    const QString url = QString::fromStdString(server.TcpUrl());
    WriteIni(QStringLiteral("[PortSettings]\nPortNbr=3\n[RecordOptions]\nResume=1\n[Devices]\nCOM3=%1\n").arg(url));
    CreateForm();
    // The setting stays as stored: it is for the devices of this machine.
    EXPECT_TRUE(Form->ResumeBox->isChecked());
    EXPECT_FALSE(Form->ResumeBox->isEnabled());
    EXPECT_EQ(Form->ResumeBox->accessibleDescription(),
              QStringLiteral("Port 3 opens a network port, which does not resume: the recording stops when its "
                             "connection ends"));
    // Another port number, a device of this machine: the box is free again.
    Click(Form->PortRadioGrp->Button(0));
    EXPECT_EQ(Form->PortDeviceLabel->PortNbr(), 1);
    EXPECT_TRUE(Form->ResumeBox->isEnabled() || !Form->RecordCntlPanel->isEnabled());
    EXPECT_FALSE(Form->ResumeBox->testAttribute(Qt::WA_ForceDisabled));
    EXPECT_EQ(Form->ResumeBox->accessibleDescription(),
              QStringLiteral("When the device vanishes, wait for it and record on into the same file"));
    Click(Form->PortRadioGrp->Button(2));
    EXPECT_TRUE(Form->ResumeBox->testAttribute(Qt::WA_ForceDisabled));

    Click(Form->OpenPortBtn);
    ASSERT_TRUE(Form->FComm && Form->FComm->IsOpen()) << server.Log();
    EXPECT_FALSE(Form->ResumeBox->isEnabled());
    StartRecording(PathOf(QStringLiteral("net.bin")));
    server.Line().Write("abc");
    ASSERT_TRUE(WaitUntil([&] { return Form->FRecorder.BytesSaved() == 3; }));
    server.Kill();
    ASSERT_TRUE(WaitUntil([&] { return !Form->IsRecording(); }));
    const QStringList messages = RecordMessages();
    ASSERT_GE(messages.size(), 3);
    EXPECT_EQ(messages.mid(messages.size() - 3),
              (QStringList{QStringLiteral("Network port gone - network ports do not resume: ") + url,
                           QStringLiteral("Recording halted - comm port not open!"),
                           QStringLiteral("Recording stopped, 3 bytes captured")}));
}

}  // namespace
