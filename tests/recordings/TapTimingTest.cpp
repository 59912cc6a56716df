// The timing file of a tap (version 2): what the parser refuses and why,
// what the writer writes and reads back, and that a version 1 reader
// refuses it with its reason. Plain files in a folder of the test's own.

#include "recordings/TapTiming.h"
#include "recordings/TimingFile.h"

#include "tests/rtl/TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

constexpr int64_t TapMs = 1000000;  // nanoseconds

std::string TapHead()
{
    return "# wirescribe timing 2\n# stream offset length microseconds\n";
}

const std::string HostSeg = "segment stream=host port=/tmp/tty%20TAP line=9600,8,N,1 flow=none offset=0\n";
const std::string DevSeg = "segment stream=device port=/dev/ttyUSB0 offset=0\n";

void PutFile(const std::string& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

std::string FileText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(TapTimingTest, ParsesStreamsChunksAndSegmentsInArrivalOrder)
{
    const std::string text = TapHead() + HostSeg + DevSeg + "host 0 8 0\ndevice 0 7 8123\nhost 8 8 100050\n"
                             + "segment stream=device port=/dev/ttyUSB1 offset=7\ndevice 7 3 108410\n";
    TTapTiming timing;
    size_t line = 99;
    std::string what;
    ASSERT_TRUE(ParseTapTiming(text, timing, line, what)) << line << " " << what;
    ASSERT_EQ(timing.Streams.size(), 2u);
    EXPECT_EQ(timing.Streams[0].Name, "host");
    EXPECT_EQ(timing.Streams[0].Port, "/tmp/tty TAP");
    EXPECT_EQ(timing.Streams[0].Segments[0].Line, "9600,8,N,1");
    EXPECT_EQ(timing.Streams[0].Length, 16);
    EXPECT_EQ(timing.Streams[1].Length, 10);
    ASSERT_EQ(timing.Streams[1].Segments.size(), 2u);
    EXPECT_EQ(timing.Streams[1].Segments[1].Port, "/dev/ttyUSB1");
    const std::vector<TTapChunk> expected = {
        {0, 0, 8, 0, 0}, {1, 0, 7, 8123, 0}, {0, 8, 8, 100050, 0}, {1, 7, 3, 108410, 1}};
    EXPECT_EQ(timing.Chunks, expected);
    EXPECT_FALSE(timing.CutShort);
}

TEST(TapTimingTest, IgnoresACutShortLastLineAndComments)
{
    TTapTiming timing;
    size_t line = 0;
    std::string what;
    ASSERT_TRUE(ParseTapTiming(TapHead() + HostSeg + "\n# note\nhost 0 8 0\nhost 8 4 2", timing, line, what));
    EXPECT_TRUE(timing.CutShort);
    EXPECT_EQ(timing.Streams[0].Length, 8);
}

TEST(TapTimingTest, RefusesMalformedFilesWithTheLineAndTheReason)
{
    struct TCase {
        std::string Text;
        size_t Line;
        std::string What;
    };
    const std::vector<TCase> cases = {
        {"# wirescribe timing 1\n", 1, "not a version 2 timing file"},
        {"# wirescribe timing 2", 1, "no header"},
        {TapHead() + "host 0 8 0\n", 3, "chunk of a stream without segment"},
        {TapHead() + "segment port=x offset=0\n", 3, "segment without stream"},
        {TapHead() + "segment stream=host\n", 3, "segment without offset"},
        {TapHead() + "segment stream=9x offset=0\n", 3, "bad stream name"},
        {TapHead() + "segment stream=segment offset=0\n", 3, "bad stream name"},
        {TapHead() + "segment stream=host offset=4\n", 3, "a stream's first segment must begin at offset 0"},
        {TapHead() + HostSeg + "host 0 8 0\nsegment stream=host offset=9\n", 5,
         "segment offset does not continue its stream"},
        {TapHead() + "segment stream=host port=%2 offset=0\n", 3, "bad port"},
        {TapHead() + "segment stream=host junk offset=0\n", 3, "a segment word is not key=value"},
        {TapHead() + HostSeg + "host 0 8\n", 4, "a chunk line has 4 words"},
        {TapHead() + HostSeg + "host 0 x 0\n", 4, "bad number"},
        {TapHead() + HostSeg + "host 0 -1 0\n", 4, "bad number"},
        {TapHead() + HostSeg + "host 0 0 0\n", 4, "empty chunk"},
        {TapHead() + HostSeg + "host 1 8 0\n", 4, "chunk does not continue its stream"},
        {TapHead() + HostSeg + DevSeg + "host 0 8 10\ndevice 0 8 9\n", 6, "time goes back"},
        {TapHead() + HostSeg + "host 0 8 1000000000000000001\n", 4, "bad number"},
    };
    for (const TCase& c : cases) {
        TTapTiming timing;
        size_t line = 0;
        std::string what;
        EXPECT_FALSE(ParseTapTiming(c.Text, timing, line, what)) << c.Text;
        EXPECT_EQ(line, c.Line) << c.Text;
        EXPECT_EQ(what, c.What) << c.Text;
    }
}

TEST(TapTimingTest, WriterRoundTripsThroughTheReaderAndAVersion1ReaderRefuses)
{
    TTempFolder folder;
    const std::string name = (std::filesystem::path(folder.Path()) / "conv").string();
    TPortSettings line;
    line.BitRate = 19200;
    TTapTimingWriter writer(name);
    const size_t host = writer.AddStream("host", "/tmp/my tty", line);
    const size_t device = writer.AddStream("device", "tcp://127.0.0.1:4000", line);
    const int64_t t0 = 5'000 * TapMs;
    writer.Add(host, 8, t0);
    writer.Add(host, 2, t0 + TapMs / 2);  // joins the line before
    writer.Add(device, 7, t0 + 3 * TapMs);
    writer.Add(host, 8, t0 + 2 * TapMs);  // earlier than the last: counts as it
    writer.Flush();
    writer.EndSegment(device);
    writer.Add(device, 5, t0 + 10 * TapMs);
    writer.Flush();
    PutFile(TapStreamFileName(name, "host"), std::string(18, 'h'));
    PutFile(TapStreamFileName(name, "device"), std::string(12, 'd'));

    const std::string text = FileText(name + ".timing");
    EXPECT_EQ(text.rfind(TapHead(), 0), 0u) << text;
    EXPECT_NE(text.find("offset=0\nhost 0 10 0\nsegment stream=device "), std::string::npos) << text;
    EXPECT_NE(text.find("offset=0\ndevice 0 7 3000\nhost 10 8 3000\nsegment stream=device "), std::string::npos)
        << text;
    EXPECT_NE(text.find("port=/tmp/my%20tty "), std::string::npos) << text;
    EXPECT_NE(text.find(" line=19200,8,N,1 flow=none offset=7\ndevice 7 5 10000\n"), std::string::npos) << text;

    const TTapCheck check = ReadTapTiming(name);
    ASSERT_TRUE(check.Ok) << check.Reason;
    EXPECT_EQ(check.Timing.Streams[0].Port, "/tmp/my tty");
    EXPECT_EQ(check.Timing.Streams[1].Segments.size(), 2u);
    EXPECT_EQ(check.Timing.Chunks.size(), 4u);

    // A reader of one-port recordings says why it cannot use the file.
    const TTimingCheck old = ReadTimingFile(name, 18);
    EXPECT_FALSE(old.Ok);
    EXPECT_EQ(old.Reason, "Timing file version 2 not supported: " + name + ".timing");

    // A stream file that does not match is said.
    PutFile(TapStreamFileName(name, "device"), std::string(11, 'd'));
    EXPECT_EQ(ReadTapTiming(name).Reason,
              "Timing file describes 12 bytes of stream device, its file has 11: " + name + ".timing");
    std::filesystem::remove(TapStreamFileName(name, "device"));
    EXPECT_EQ(ReadTapTiming(name).Reason, "Stream file missing or unreadable: " + name + ".device");
}

TEST(TapTimingTest, AVersion1FileIsNoTapRecording)
{
    TTempFolder folder;
    const std::string name = (std::filesystem::path(folder.Path()) / "one").string();
    PutFile(name + ".timing", "# wirescribe timing 1\n");
    EXPECT_EQ(ReadTapTiming(name).Reason, "Timing file version 1 is not a tap recording: " + name + ".timing");
    EXPECT_EQ(ReadTapTiming(name + "x").Reason, "Timing file missing: " + name + "x.timing");
}

TEST(TapTimingTest, StreamNames)
{
    for (const char* good : {"a", "host", "device", "p1", "rx-2", "A_b"}) EXPECT_TRUE(ValidStreamName(good)) << good;
    for (const char* bad : {"", "1a", "segment", "a b", "a.b", "abcdefghijklmnopq", "-a"})
        EXPECT_FALSE(ValidStreamName(bad)) << bad;
}

}  // namespace

namespace {

// One stream of a tap plays on its own: its timing as a one-port
// recording's, each segment's times since its first chunk.
TEST(TapTimingTest, AStreamOfATapHasTheTimingOfAOnePortRecording)
{
    TTempFolder folder;
    const std::string name = (std::filesystem::path(folder.Path()) / "conv").string();
    PutFile(name + ".timing", TapHead() + HostSeg + DevSeg + "host 0 8 1000\ndevice 0 7 8123\nhost 8 8 100050\n"
                                  + "segment stream=host offset=16\nhost 16 2 200000\nhost 18 1 200500\n");
    PutFile(name + ".host", std::string(19, 'h'));
    PutFile(name + ".device", std::string(7, 'd'));
    const TTimingCheck check = ReadTimingFile(name + ".host", 19);
    ASSERT_TRUE(check.Ok) << check.Reason;
    ASSERT_EQ(check.File.Segments.size(), 2u);
    EXPECT_EQ(check.File.Segments[0].Chunks, (std::vector<TTimingChunk>{{0, 8, 0}, {8, 8, 99050}}));
    EXPECT_EQ(check.File.Segments[1].Chunks, (std::vector<TTimingChunk>{{16, 2, 0}, {18, 1, 500}}));
    EXPECT_EQ(ReplaySchedule(check.File),
              (std::vector<TReplayChunk>{{0, 8, 0}, {8, 8, 99050}, {16, 2, 99050}, {18, 1, 99550}}));
    EXPECT_EQ(ReadTimingFile(name + ".host", 20).Reason,
              "Timing file describes 19 bytes, the file has 20: " + name + ".timing");
    // Not a stream of it: as before.
    PutFile(name + ".modem", "x");
    EXPECT_EQ(ReadTimingFile(name + ".modem", 1).Reason, "Timing file missing: " + name + ".modem.timing");
}

}  // namespace
