// Long recordings in parts: the names of the parts, and a recording split
// by size and by time on the scripted device, each part with its own timing
// file, nothing lost or doubled at a boundary.

#include "capture/Parts.h"
#include "capture/Recorder.h"
#include "recordings/TimingFile.h"
#include "tests/rtl/TempFolder.h"
#include "tests/support/FakeCommTest.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <regex>
#include <thread>

namespace {

struct TNameCase {
    const char* Chosen;
    uint32_t Number;
    const char* Expected;
};

TEST(PartFileName, TheChosenNameWithTheNumberAndTheUtcStart)
{
    // 2026-12-16 15:30:00.250 UTC
    const int64_t when = 1797435000250;
    const std::vector<TNameCase> cases = {
        {"capture.bin", 2, "capture-0002-20261216T153000Z.bin"},
        {"/data/run.1/capture", 3, "/data/run.1/capture-0003-20261216T153000Z"},
        {"/data/.hidden", 2, "/data/.hidden-0002-20261216T153000Z"},
        {"C:\\data\\gps.log.bin", 12, "C:\\data\\gps.log-0012-20261216T153000Z.bin"},
        {"x.bin", 12345, "x-12345-20261216T153000Z.bin"},
    };
    for (const TNameCase& c : cases) EXPECT_EQ(PartFileName(c.Chosen, c.Number, when), c.Expected) << c.Chosen;
}

class PartsTest : public TFakeCommTest {
protected:
    void SetUp() override { OpenFake(4, 921600); }

    void Start(const TRecordOptions& options)
    {
        Recorder.Start(Folder.File("capture.bin"), TPortSettings{4, 921600, 0, 0, 0, 8}, options);
    }

    // Every file of the recording in order: the chosen one, then the parts.
    std::vector<std::string> Parts() const
    {
        std::vector<std::string> names;
        for (const std::string& name : Folder.Names())
            if (name.find(".timing") == std::string::npos) names.push_back(name);
        return names;  // "capture-0002-..." sorts before "capture.bin"
    }

    TTempFolder Folder;
    TRecorder Recorder{Sink};
};

std::string Pattern(size_t size, size_t from = 0)
{
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((from + i) * 7 + (from + i) / 251);
    return bytes;
}

TEST_F(PartsTest, EachPartHoldsSplitBytesAndTheyJoinToTheStream)
{
    TRecordOptions options;
    options.SplitBytes = 1000;
    Start(options);
    // Blocks that straddle the boundaries, over two passes.
    const std::string stream = Pattern(2500);
    Fake->QueueInput(stream.substr(0, 1700));
    ASSERT_EQ(Recorder.Pass(Comm.get()), TPassResult::Going);
    Fake->QueueInput(stream.substr(1700));
    ASSERT_EQ(Recorder.Pass(Comm.get()), TPassResult::Going);
    Recorder.Stop();

    const std::vector<std::string> names = Parts();
    ASSERT_EQ(names.size(), 3u);
    const std::regex part("capture-000([23])-\\d{8}T\\d{6}Z\\.bin");
    EXPECT_TRUE(std::regex_match(names[0], part)) << names[0];
    EXPECT_TRUE(std::regex_match(names[1], part)) << names[1];
    EXPECT_EQ(names[2], "capture.bin");
    const std::string first = ReadText(Folder.File(names[2]));
    const std::string second = ReadText(Folder.File(names[0]));
    const std::string third = ReadText(Folder.File(names[1]));
    EXPECT_EQ(first.size(), 1000u);
    EXPECT_EQ(second.size(), 1000u);
    EXPECT_EQ(third.size(), 500u);
    EXPECT_TRUE(first + second + third == stream);
    for (const std::string& name : names) {
        const TTimingCheck timing =
            ReadTimingFile(Folder.File(name), static_cast<int64_t>(ReadText(Folder.File(name)).size()));
        EXPECT_TRUE(timing.Ok) << timing.Reason;
    }
    // One line for each new part, before its bytes.
    EXPECT_EQ(Recorder.BytesSaved(), 2500u);
    EXPECT_EQ(Recorder.PartNumber(), 3u);
    std::vector<std::string> partLines;
    for (const std::string& line : Sink.Record)
        if (line.rfind("Recording continues in file ", 0) == 0) partLines.push_back(line);
    EXPECT_EQ(partLines, (std::vector<std::string>{"Recording continues in file " + Folder.File(names[0]),
                                                   "Recording continues in file " + Folder.File(names[1])}));
    EXPECT_EQ(Sink.Record.back(), "Recording stopped, 2500 bytes captured");
}

TEST_F(PartsTest, APartEndsOnceItsTimeHasPassedAndOnlyWhenMoreComes)
{
    TRecordOptions options;
    options.SplitSeconds = 1;
    Start(options);
    int64_t now = 5'000'000'000;
    Recorder.SetClock([&] { return now; });
    Fake->QueueInputAt("first", now);
    ASSERT_EQ(Recorder.Pass(Comm.get()), TPassResult::Going);
    now += 999'999'999;
    Fake->QueueInputAt("-", now);
    ASSERT_EQ(Recorder.Pass(Comm.get()), TPassResult::Going);
    // Passes without data make no part, however long.
    now += 60'000'000'000;
    ASSERT_EQ(Recorder.Pass(Comm.get()), TPassResult::Going);
    EXPECT_EQ(Parts(), (std::vector<std::string>{"capture.bin"}));
    Fake->QueueInputAt("second", now);
    ASSERT_EQ(Recorder.Pass(Comm.get()), TPassResult::Going);
    Fake->QueueInputAt("+", now);
    ASSERT_EQ(Recorder.Pass(Comm.get()), TPassResult::Going);
    const std::vector<std::string> names = Parts();
    ASSERT_EQ(names.size(), 2u);
    EXPECT_EQ(ReadText(Folder.File("capture.bin")), "first-");
    EXPECT_EQ(ReadText(Folder.File(names[0])), "second+");
    EXPECT_TRUE(ReadTimingFile(Folder.File(names[0]), 7).Ok);
}

TEST_F(PartsTest, EveryPartHoldsItsSecondsOfArrivalsHoweverLateThePassesCome)
{
    // Passes come a while after the bytes (a program that polls every
    // 200 ms): each block holds bytes from before and after a part's time.
    // The cut is where the arrivals cross it, the first part included.
    TRecordOptions options;
    options.SplitSeconds = 1;
    Start(options);
    const int64_t t0 = 7'000'000'000;
    int64_t now = t0;
    Recorder.SetClock([&] { return now; });
    const auto at = [&](const char* bytes, int64_t ms) { Fake->QueueInputAt(bytes, t0 + ms * 1'000'000); };
    at("a", 0);
    at("b", 150);
    now = t0 + 190'000'000;
    ASSERT_EQ(Recorder.Pass(Comm.get()), TPassResult::Going);
    at("c", 999);
    at("D", 1000);  // one second after "a": the second part begins
    at("e", 1500);
    now = t0 + 1'600'000'000;
    ASSERT_EQ(Recorder.Pass(Comm.get()), TPassResult::Going);
    at("f", 1999);
    at("G", 2000);  // one second after "D"
    at("h", 2999);
    at("I", 3000);
    now = t0 + 3'100'000'000;
    ASSERT_EQ(Recorder.Pass(Comm.get()), TPassResult::Going);
    Recorder.Stop();

    const std::vector<std::string> names = Parts();
    ASSERT_EQ(names.size(), 4u);
    EXPECT_EQ(names[3], "capture.bin");
    EXPECT_EQ(ReadText(Folder.File("capture.bin")), "abc");
    EXPECT_EQ(ReadText(Folder.File(names[0])), "Def");
    EXPECT_EQ(ReadText(Folder.File(names[1])), "Gh");
    EXPECT_EQ(ReadText(Folder.File(names[2])), "I");
    for (const std::string& name : names)
        EXPECT_TRUE(ReadTimingFile(Folder.File(name), static_cast<int64_t>(ReadText(Folder.File(name)).size())).Ok)
            << name;
}

TEST_F(PartsTest, ALaterRecordingIntoTheSameNameGoesOnAfterTheEarliersParts)
{
    // Two runs of a service into one name: the names sort in the order of
    // the recordings, and no part is appended to.
    TRecordOptions options;
    options.SplitBytes = 3;
    Start(options);
    Fake->QueueInput("AAABBBCC");
    ASSERT_EQ(Recorder.Pass(Comm.get()), TPassResult::Going);
    Recorder.Stop();
    ASSERT_EQ(Parts().size(), 3u);

    Start(options);
    EXPECT_EQ(Recorder.PartNumber(), 4u);
    Fake->QueueInput("xxxyyy");
    ASSERT_EQ(Recorder.Pass(Comm.get()), TPassResult::Going);
    Recorder.Stop();

    const std::vector<std::string> names = Parts();
    ASSERT_EQ(names.size(), 5u);
    EXPECT_EQ(names[4], "capture.bin");
    std::string joined = ReadText(Folder.File("capture.bin"));
    for (size_t i = 0; i + 1 < names.size(); ++i) {
        EXPECT_EQ(names[i].substr(0, 13), "capture-000" + std::to_string(i + 2) + "-") << names[i];
        joined += ReadText(Folder.File(names[i]));
    }
    // The README's join: the chosen file, then the parts by name.
    EXPECT_EQ(joined, "AAABBBCCxxxyyy");
    EXPECT_EQ(ReadText(Folder.File(names[2])), "xxx");
    // The second run said where it went on.
    EXPECT_THAT(Sink.Record, testing::Contains("Recording continues in file " + Folder.File(names[2])));
}

TEST(LastPartNumber, TheHighestNumberOfTheChosenNamesPartFiles)
{
    TTempFolder folder;
    const std::string chosen = folder.File("cap.bin");
    EXPECT_EQ(LastPartNumber(chosen), 0u);
    WriteText(folder.File("cap.bin"), "x");
    WriteText(folder.File("cap-0002-20261216T153000Z.bin"), "x");
    WriteText(folder.File("cap-0011-20261216T163000Z.bin"), "x");
    // Not parts of cap.bin: another name, another extension, no stamp.
    WriteText(folder.File("capx-0099-20261216T153000Z.bin"), "x");
    WriteText(folder.File("cap-0099-20261216T153000Z.txt"), "x");
    WriteText(folder.File("cap-0099.bin"), "x");
    WriteText(folder.File("cap-00a9-20261216T153000Z.bin"), "x");
    std::filesystem::create_directory(folder.File("cap-0050-20261216T153000Z.bin"));
    EXPECT_EQ(LastPartNumber(chosen), 11u);
}

TEST_F(PartsTest, APartThatWillNotOpenKeepsTheRestForTheNextPass)
{
    TRecordOptions options;
    options.SplitBytes = 4;
    Start(options);
    // Folders stand where the second part would be named in the next few
    // seconds: it cannot be created.
    using namespace std::chrono;
    const int64_t nowMs = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
    std::vector<std::string> blockers;
    for (int64_t s = -1; s <= 10; ++s) {
        blockers.push_back(PartFileName(Folder.File("capture.bin"), 2, nowMs + s * 1000));
        std::filesystem::create_directory(blockers.back());
    }
    Fake->QueueInput("abcdef");
    EXPECT_EQ(Recorder.Pass(Comm.get()), TPassResult::FileOpenFailed);
    EXPECT_EQ(ReadText(Folder.File("capture.bin")), "abcd");
    EXPECT_EQ(Sink.Record.back(), "Error opening file: " + Recorder.FileName());
    EXPECT_EQ(Recorder.UnsavedBytes(), 2u);
    EXPECT_EQ(Recorder.BytesSaved(), 4u);

    for (const std::string& blocker : blockers) std::filesystem::remove(blocker);
    EXPECT_EQ(Recorder.Pass(Comm.get()), TPassResult::Going);
    EXPECT_EQ(ReadText(Recorder.FileName()), "ef");
    EXPECT_EQ(Recorder.BytesSaved(), 6u);
    EXPECT_EQ(Recorder.PartNumber(), 2u);
}

}  // namespace
