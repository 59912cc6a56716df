// The main window's port device label on a network port: the URL and what
// the program last learnt of it (not checked, connected, reachable,
// refused). A real ser2net on 127.0.0.1 answers.

#include "mainwindow/PortDeviceLabel.h"
#include "serial/Comm32Pas.h"
#include "serial/CommFailureText.h"
#include "serial/NetDevice.h"
#include "tests/support/DeviceTreeTest.h"
#include "tests/support/Ser2Net.h"

namespace {

class NetPortDeviceLabelTest : public TDeviceTreeTest {
protected:
    void SetUp() override
    {
        TDeviceTreeTest::SetUp();
        ForgetNetDeviceStates();
        Tree.AddUsbSerial(TFakeUsbSerial{});
    }
};

TEST_F(NetPortDeviceLabelTest, TheDeviceLabelShowsTheUrlAndWhatTheProgramLastLearnt)
{
    TSer2Net server;
    const std::string url = server.TcpUrl();
    WriteIni(Q("[Devices]\nCOM3=" + url + "\n"));
    TPortDeviceLabel label(nullptr, Tree.Sources());
    label.SetPortNbr(3);
    EXPECT_EQ(label.FullText(), Q("Port 3: " + url + " (raw TCP network port, not checked)"));

    TCommParams params;
    params.PortNbr = 3;
    params.BitRate = 115200;
    params.DataBits = 8;
    {
        TCommObject comm(params);
        ASSERT_EQ(comm.Open(), 0) << CommFailureText(comm.LastFailure());
        label.Refresh();
        EXPECT_EQ(label.FullText(), Q("Port 3: " + url + " (raw TCP network port, connected)"));
        EXPECT_EQ(label.accessibleName(), label.FullText());
    }
    label.Refresh();
    EXPECT_EQ(label.FullText(), Q("Port 3: " + url + " (raw TCP network port, reachable)"));

    server.Kill();
    TCommObject comm(params);
    EXPECT_EQ(comm.Open(), 3);
    label.Refresh();
    EXPECT_EQ(label.FullText(), Q("Port 3: " + url + " (raw TCP network port, refused)"));
}

}  // namespace
