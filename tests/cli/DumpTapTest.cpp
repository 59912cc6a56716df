// wirescribe-cli dump of a tap recording: every row's stream and
// turn-around in text, csv and json, a filter by stream, frames cut per
// stream, the turn-around summary, and what is refused.

#include "cli/Dump.h"
#include "cli/Options.h"

#include "tests/rtl/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

struct TTapDumpResult {
    int Exit = -1;
    std::string Out;
    std::string Err;
};

std::string TapReadAll(std::FILE* file)
{
    std::string text;
    std::rewind(file);
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;) text.append(buffer, n);
    std::fclose(file);
    return text;
}

// Two transactions: the host's first request came in two chunks 0.3 ms
// apart; the device answered each after 4.7 and 2.5 ms.
class DumpTapTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        WriteText(Name + ".host", "REQ1ABCDREQ2EFGH");
        WriteText(Name + ".device", "RSP1XYZRSP2UVW");
        WriteText(
            Name + ".timing",
            "# wirescribe timing 2\n# stream offset length microseconds\n"
            "segment stream=host port=/tmp/ttyTAP start=2026-12-16T06:30:00.000Z line=9600,8,N,1 flow=none offset=0\n"
            "segment stream=device port=/dev/ttyUSB0 start=2026-12-16T06:30:00.005Z line=9600,8,N,1 flow=none "
            "offset=0\n"
            "host 0 4 0\nhost 4 4 300\ndevice 0 7 5000\nhost 8 8 100000\ndevice 7 7 102500\n");
    }
    TTapDumpResult Dump(std::vector<std::string> args, const std::string& file = "") const
    {
        args.insert(args.begin(), {"dump", file.empty() ? Name : file});
        const TCliParse parse = ParseCliOptions(args);
        EXPECT_TRUE(parse.Ok) << parse.Error;
        std::FILE* out = std::tmpfile();
        std::FILE* err = std::tmpfile();
        TTapDumpResult result;
        result.Exit = RunDump(parse.Options, out, err);
        result.Out = TapReadAll(out);
        result.Err = TapReadAll(err);
        return result;
    }

    TTempFolder Folder;
    std::string Name = Folder.File("conv");
};

const std::string TapSummary =
    "Turn-around host -> device: 2 turns, min 0.002500 s, median 0.002500 s, p99 0.004700 s\n"
    "Turn-around device -> host: 1 turn, min 0.095000 s, median 0.095000 s, p99 0.095000 s\n";

TEST_F(DumpTapTest, TextShowsEveryRowsStreamAndTurnAroundOnOneTimeline)
{
    const TTapDumpResult result = Dump({});
    EXPECT_EQ(result.Exit, 0) << result.Err;
    EXPECT_EQ(result.Out,
              "-- segment 1: stream host, start 2026-12-16T06:30:00.000Z, offset 0, line 9600,8,N,1, flow none\n"
              "      0.000000 host              0        4                 52 45 51 31                                 "
              "     REQ1\n"
              "      0.000300 host              4        4                 41 42 43 44                                 "
              "     ABCD\n"
              "-- segment 2: stream device, start 2026-12-16T06:30:00.005Z, offset 0, line 9600,8,N,1, flow none\n"
              "      0.005000 device            0        7       0.004700  52 53 50 31 58 59 5a                        "
              "     RSP1XYZ\n"
              "      0.100000 host              8        8       0.095000  52 45 51 32 45 46 47 48                     "
              "     REQ2EFGH\n"
              "      0.102500 device            7        7       0.002500  52 53 50 32 55 56 57                        "
              "     RSP2UVW\n");
    EXPECT_EQ(result.Err, TapSummary);
}

TEST_F(DumpTapTest, CsvAndJsonAddTheStreamAndTheTurnAroundAfterTheFieldsTheyHad)
{
    TTapDumpResult csv = Dump({"--format", "csv", "--gap", "1"});
    EXPECT_EQ(csv.Exit, 0) << csv.Err;
    EXPECT_EQ(csv.Out, "time,delta,offset,length,hex,segment,stream,turnaround\n"
                       "0.000000,0.000000,0,8,5245513141424344,1,host,\n"
                       "0.005000,0.005000,0,7,5253503158595a,2,device,0.004700\n"
                       "0.100000,0.095000,8,8,5245513245464748,1,host,0.095000\n"
                       "0.102500,0.002500,7,7,52535032555657,2,device,0.002500\n");
    TTapDumpResult json = Dump({"--format", "json", "--stream", "device"});
    EXPECT_EQ(json.Exit, 0) << json.Err;
    EXPECT_EQ(json.Out,
              "[\n"
              "{\"time\": 0.005000, \"delta\": 0.000000, \"offset\": 0, \"length\": 7, \"hex\": \"5253503158595a\", "
              "\"segment\": 2, \"stream\": \"device\", \"turnaround\": 0.004700},\n"
              "{\"time\": 0.102500, \"delta\": 0.097500, \"offset\": 7, \"length\": 7, \"hex\": \"52535032555657\", "
              "\"segment\": 2, \"stream\": \"device\", \"turnaround\": 0.002500}\n"
              "]\n");
    EXPECT_EQ(json.Err, "Turn-around host -> device: 2 turns, min 0.002500 s, median 0.002500 s, p99 0.004700 s\n");
}

TEST_F(DumpTapTest, FramesAreCutPerStream)
{
    // The host's first request is one frame of its two chunks; the
    // device's rows do not cut it.
    const TTapDumpResult result = Dump({"--frame", "gap:1", "--stream", "host", "--format", "csv"});
    EXPECT_EQ(result.Exit, 0) << result.Err;
    EXPECT_EQ(result.Out, "time,delta,offset,length,hex,segment,payload,problem,stream,turnaround\n"
                          "0.000000,0.000000,0,8,5245513141424344,1,,,host,\n"
                          "0.100000,0.100000,8,8,5245513245464748,1,,,host,0.095000\n");
    EXPECT_NE(result.Err.find("Frames: 2, 0 broken\n"), std::string::npos) << result.Err;
}

TEST_F(DumpTapTest, ASliceByTimeOrByAStreamsOffset)
{
    TTapDumpResult byTime = Dump({"--from", "0.004", "--to", "0.1", "--format", "csv"});
    EXPECT_EQ(byTime.Exit, 0) << byTime.Err;
    EXPECT_EQ(byTime.Out, "time,delta,offset,length,hex,segment,stream,turnaround\n"
                          "0.005000,0.004700,0,7,5253503158595a,2,device,0.004700\n");
    TTapDumpResult byOffset = Dump({"--from", "@8", "--stream", "host", "--format", "csv"});
    EXPECT_EQ(byOffset.Exit, 0) << byOffset.Err;
    EXPECT_EQ(byOffset.Out, "time,delta,offset,length,hex,segment,stream,turnaround\n"
                            "0.100000,0.099700,8,8,5245513245464748,1,host,0.095000\n");
}

uint32_t TapLe32(const std::string& data, size_t at)
{
    return static_cast<uint32_t>(static_cast<uint8_t>(data[at]))
           | static_cast<uint32_t>(static_cast<uint8_t>(data[at + 1])) << 8
           | static_cast<uint32_t>(static_cast<uint8_t>(data[at + 2])) << 16
           | static_cast<uint32_t>(static_cast<uint8_t>(data[at + 3])) << 24;
}

TEST_F(DumpTapTest, PcapngHasAnInterfacePerStreamAndEachPacketOnItsStreams)
{
    const TTapDumpResult result = Dump({"--format", "pcapng"});
    ASSERT_EQ(result.Exit, 0) << result.Err;
    std::vector<uint32_t> types, interfaces;
    std::vector<std::string> payloads;
    for (size_t at = 0; at + 8 <= result.Out.size();) {
        const uint32_t type = TapLe32(result.Out, at);
        const uint32_t length = TapLe32(result.Out, at + 4);
        ASSERT_GE(length, 12u);
        types.push_back(type);
        if (type == 6) {
            interfaces.push_back(TapLe32(result.Out, at + 8));
            const uint32_t captured = TapLe32(result.Out, at + 20);
            payloads.push_back(result.Out.substr(at + 28 + 12, captured - 12));  // after the RTAC serial header
        }
        at += length;
    }
    EXPECT_EQ(types, (std::vector<uint32_t>{0x0A0D0D0A, 1, 1, 6, 6, 6, 6, 6}));
    EXPECT_EQ(interfaces, (std::vector<uint32_t>{0, 0, 1, 0, 1}));
    EXPECT_EQ(payloads, (std::vector<std::string>{"REQ1", "ABCD", "RSP1XYZ", "REQ2EFGH", "RSP2UVW"}));
    EXPECT_NE(result.Out.find("wirescribe:" + Name + ".device"), std::string::npos);
    EXPECT_NE(result.Out.find("stream device from /dev/ttyUSB0, line 9600,8,N,1"), std::string::npos);
}

TEST_F(DumpTapTest, WhatCannotBeShownIsRefusedWithAReason)
{
    const std::string usage =
        "Usage: wirescribe-cli {record FILE | play FILE | ports | dump FILE} [OPTION]... (try --help)\n";
    struct TCase {
        std::vector<std::string> Args;
        int Exit;
        std::string Err;
    };
    const std::vector<TCase> cases = {
        {{"--stream", "modem"},
         2,
         "wirescribe-cli: no stream modem in this recording (its streams: host, device). " + usage},
        {{"--from", "@4"},
         2,
         "wirescribe-cli: --from @4 is a byte offset of one stream: give --stream (host, device). " + usage},
    };
    for (const TCase& c : cases) {
        const TTapDumpResult result = Dump(c.Args);
        EXPECT_EQ(result.Exit, c.Exit);
        EXPECT_EQ(result.Err, c.Err);
        EXPECT_EQ(result.Out, "");
    }
    // A stream file that does not match its timing.
    WriteText(Name + ".device", "RSP1XY");
    const TTapDumpResult shorter = Dump({});
    EXPECT_EQ(shorter.Exit, 4);
    EXPECT_EQ(shorter.Err, "Timing file describes 14 bytes of stream device, its file has 6: " + Name + ".timing\n");
    // --stream on a recording of one port.
    WriteText(Name + ".one", "abc");
    WriteText(Name + ".one.timing", "# wirescribe timing 1\nsegment offset=0\n0 3 0\n");
    const TTapDumpResult one = Dump({"--stream", "host"}, Name + ".one");
    EXPECT_EQ(one.Exit, 2);
    EXPECT_EQ(one.Err,
              "wirescribe-cli: --stream is for a tap recording: " + Name + ".one is a recording of one port. " + usage);
}

}  // namespace
