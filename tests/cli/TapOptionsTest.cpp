// tap NAME on the command line: the three modes, their ports and the
// options that do not fit a tap.

#include "cli/Options.h"
#include "cli/TapPorts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(TapOptionsTest, TheThreeModesParse)
{
    TCliParse proxy =
        ParseCliOptions({"tap", "conv", "--pty", "/tmp/ttyTAP", "--device", "/dev/ttyUSB0", "--seconds", "5"});
    ASSERT_TRUE(proxy.Ok) << proxy.Error;
    EXPECT_EQ(proxy.Options.Command, TCliCommand::Tap);
    EXPECT_EQ(proxy.Options.TapName, "conv");
    EXPECT_EQ(proxy.Options.TapPty, "/tmp/ttyTAP");
    EXPECT_EQ(proxy.Options.DevicePath, "/dev/ttyUSB0");

    TCliParse bridge = ParseCliOptions({"tap", "conv", "--bridge", "3", "--bridge", "rfc2217://127.0.0.1:7000@9600"});
    ASSERT_TRUE(bridge.Ok) << bridge.Error;
    EXPECT_EQ(bridge.Options.TapBridge, (std::vector<std::string>{"3", "rfc2217://127.0.0.1:7000@9600"}));

    TCliParse listen = ParseCliOptions({"tap", "conv", "--listen", "rx=/dev/ttyUSB0", "--listen", "/dev/ttyUSB1",
                                        "--listen", "tcp://127.0.0.1:4000", "--bytes", "100"});
    ASSERT_TRUE(listen.Ok) << listen.Error;
    EXPECT_EQ(TapListenStreams(listen.Options.TapListen), (std::vector<std::string>{"rx", "p2", "p3"}));
}

TEST(TapOptionsTest, WhatDoesNotFitATapIsRefusedWithAReason)
{
    struct TCase {
        std::vector<std::string> Args;
        std::string Error;
    };
    const std::vector<TCase> cases = {
        {{"tap"}, "tap takes one recording name"},
        {{"tap", "", "--pty", "x"}, "tap needs a recording name"},
        {{"tap", "conv"}, "tap needs one of --pty LINK, --bridge PORT (twice) or --listen PORT (two or more)"},
        {{"tap", "conv", "--pty", "x", "--listen", "a", "--listen", "b"},
         "tap needs one of --pty LINK, --bridge PORT (twice) or --listen PORT (two or more)"},
        {{"tap", "conv", "--bridge", "a"}, "--bridge joins two ports: give it twice"},
        {{"tap", "conv", "--bridge", "a", "--bridge", "b", "--bridge", "c"}, "--bridge joins two ports: give it twice"},
        {{"tap", "conv", "--listen", "a"}, "--listen merges two or more ports: give it once per port"},
        {{"tap", "conv", "--listen", "x=a", "--listen", "x=b"}, "the stream name x is given twice (--listen)"},
        {{"tap", "conv", "--listen", "a", "--listen", "b", "--port", "3"},
         "--port and --device name the proxy's device: --bridge and --listen name their own ports"},
        {{"tap", "conv", "--pty", "x", "--split-bytes", "100"},
         "a tap does not cut its streams into parts: --split-bytes and --split-every are for record FILE"},
        {{"tap", "conv", "--listen", "a", "--listen", "b", "--split-every", "60"},
         "a tap does not cut its streams into parts: --split-bytes and --split-every are for record FILE"},
        {{"tap", "conv", "--pty", "x", "--record", "f"},
         "tap takes no other option than --pty, --bridge, --listen, the port's, --seconds, --bytes, --resume, "
         "--resume-timeout and --settings"},
        {{"tap", "conv", "--pty", "x", "--gap", "3"},
         "tap takes no other option than --pty, --bridge, --listen, the port's, --seconds, --bytes, --resume, "
         "--resume-timeout and --settings"},
        {{"tap", "conv", "--pty", "x", "--pty", "y"}, "--pty is given twice"},
        {{"tap", "conv", "--bridge", "/dev/x@fast", "--bridge", "b"},
         "'/dev/x@fast' is no port: a line is @RATE or @RATE,DATA,PARITY,STOP (@19200,8,E,1) (--bridge)"},
        {{"tap", "conv", "--bridge", "/dev/x@9600,8,X,1", "--bridge", "b"},
         "'/dev/x@9600,8,X,1' is no port: a line is @RATE or @RATE,DATA,PARITY,STOP (@19200,8,E,1) (--bridge)"},
        {{"tap", "conv", "--listen", "0", "--listen", "b"}, "'0' is no port: port numbers are 1 to 65535 (--listen)"},
        {{"tap", "conv", "--listen", "@9600", "--listen", "b"}, "'@9600' is no port: no port given (--listen)"},
        {{"record", "f", "--pty", "x"}, "--pty, --bridge and --listen choose a tap's mode: give tap NAME"},
        {{"ports", "--listen", "x"}, "--pty, --bridge and --listen choose a tap's mode: give tap NAME"},
        {{"dump", "f", "--pty", "x"},
         "dump takes no other option than --time, --gap, --from, --to, --format, --frame, --check and --decode"},
    };
    for (const TCase& c : cases) {
        const TCliParse parse = ParseCliOptions(c.Args);
        EXPECT_FALSE(parse.Ok) << c.Args.size();
        EXPECT_EQ(parse.Error, c.Error);
    }
}

TEST(TapOptionsTest, APortsOwnLine)
{
    TTapPortSetting setting;
    std::string error;
    ASSERT_TRUE(ParseTapPortSetting("rx=/dev/ttyUSB0@19200,7,E,2", true, setting, error)) << error;
    EXPECT_EQ(setting.Stream, "rx");
    EXPECT_EQ(setting.Port, "/dev/ttyUSB0");
    EXPECT_EQ(setting.BitRate, 19200u);
    EXPECT_EQ(setting.DataBits, 7);
    EXPECT_EQ(setting.Parity, 2);
    EXPECT_EQ(setting.StopBits, 2);
    ASSERT_TRUE(ParseTapPortSetting("rx=/dev/ttyUSB0", false, setting, error));
    EXPECT_EQ(setting.Stream, "");
    EXPECT_EQ(setting.Port, "rx=/dev/ttyUSB0");
    ASSERT_TRUE(ParseTapPortSetting("12", false, setting, error));
    EXPECT_EQ(setting.PortNbr, 12);
    EXPECT_FALSE(setting.BitRate);
}

}  // namespace
