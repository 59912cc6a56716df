// The tap's engine on two real serial lines, as the command-line program
// drives it (its passes a task of the scheduler): a bridge forwarding both
// ways and a listen merging two ports into one timeline. The lines are the
// kit's TPty: pseudo-terminal pairs on Linux; under wine, COM ports made of
// socat pairs by scripts/wine-ctest. The test drives each line's far end.

#include "recordings/TapTiming.h"
#include "rtl/Clock.h"
#include "schedule/Scheduler.h"
#include "serial/Comm32Pas.h"
#include "tap/Tap.h"
#include "tests/rtl/TempFolder.h"
#include "tests/support/Pty.h"
#include "tests/support/TestBytes.h"
#include "tests/support/WaitUntil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

// Port numbers the test's lines open under (the resolver maps them).
constexpr int32_t FirstLineNumber = 7001;

class TQuietSink : public TEngineSink {
public:
    void RecordLog(const std::string& message) override { Lines.push_back(message); }
    void PlaybackLog(const std::string& message) override { Lines.push_back(message); }
    std::vector<std::string> Lines;
};

class TapLine : public ::testing::Test {
protected:
    void SetUp() override
    {
        try {
            for (int i = 0; i < 2; ++i) Lines.push_back(std::make_unique<TPty>());
        } catch (const std::exception& e) {
            GTEST_SKIP() << "no test serial lines: " << e.what();
        }
        SetCommDeviceResolver([this](int32_t number) {
            const int32_t index = number - FirstLineNumber;
            return index >= 0 && index < static_cast<int32_t>(Lines.size()) ? Lines[index]->SlavePath() : std::string();
        });
    }
    void TearDown() override
    {
        Tap.reset();
        SetCommDeviceResolver({});
    }

    // Opens the tap's ends, each line 8N1 at its own bit rate (BitRates).
    void OpenEnds()
    {
        Tap = std::make_unique<TTap>(Sink);
        for (int32_t i = 0; i < 2; ++i) {
            TPortSettings line;
            line.BitRate = BitRates[i];
            std::vector<std::string> failure;
            std::unique_ptr<TTapEnd> end = OpenTapPort(FirstLineNumber + i, line, failure);
            ASSERT_TRUE(end) << (failure.empty() ? std::string("?") : failure.front());
            Tap->AddEnd(std::move(end));
        }
    }

    void StartTap()
    {
        ASSERT_TRUE(Tap->Start(Name())) << Tap->LastError();
        Task = Tap->Schedule(Schedule, [this](TTapPassResult result) { Last = result; });
    }

    // Runs the tap's passes as they fall due, `drive` between them, until
    // `done` holds; false at the deadline.
    bool RunUntil(const std::function<void()>& drive, const std::function<bool()>& done,
                  std::chrono::seconds patience = std::chrono::seconds(60))
    {
        const auto deadline = testkit::TClock::now() + patience;
        const std::vector<intptr_t> handles = Tap->WaitHandles();
        while (!done()) {
            if (testkit::TClock::now() >= deadline) return false;
            drive();
            const int64_t now = MonotonicNs();
            const TDue due = Schedule.Due(Task);
            if (now >= due.AtNs) {
                Schedule.RunTask(Task);
                if (Last != TTapPassResult::Going) return false;
            } else {
                TTap::WaitForEnds(handles, std::min<int64_t>(due.AtNs - now, 1'000'000));
            }
        }
        return true;
    }

    std::string Name() const { return Folder.File("conv"); }
    std::string StreamFile(const std::string& stream) const { return ReadText(TapStreamFileName(Name(), stream)); }

    static constexpr uint32_t BitRates[2] = {115200, 57600};
    TTempFolder Folder;
    std::vector<std::unique_ptr<TPty>> Lines;
    TQuietSink Sink;
    std::unique_ptr<TTap> Tap;
    TScheduler Schedule;
    size_t Task = 0;
    TTapPassResult Last = TTapPassResult::Going;
};

// Each stream's chunks cover its file from 0 without gaps, in time order.
void ExpectChunksCover(const TTapTiming& timing, const std::map<std::string, size_t>& lengths)
{
    std::vector<int64_t> reached(timing.Streams.size(), 0);
    int64_t lastMicros = 0;
    for (const TTapChunk& chunk : timing.Chunks) {
        ASSERT_LT(chunk.Stream, timing.Streams.size());
        EXPECT_EQ(chunk.Offset, reached[chunk.Stream]) << "stream " << timing.Streams[chunk.Stream].Name;
        EXPECT_GE(chunk.Micros, lastMicros);
        reached[chunk.Stream] = chunk.Offset + chunk.Length;
        lastMicros = chunk.Micros;
    }
    for (const auto& [name, length] : lengths) {
        const size_t stream = timing.Find(name);
        ASSERT_LT(stream, timing.Streams.size()) << "no stream " << name;
        EXPECT_EQ(reached[stream], static_cast<int64_t>(length)) << "stream " << name;
    }
}

// Both ways at once through the bridge: each far end receives exactly what
// the other sent, both stream files hold it byte for byte, and the timing
// file (version 2) names both streams with their ports and covers both.
TEST_F(TapLine, BridgeForwardsBothWaysByteExactAndRecordsBothStreams)
{
    ASSERT_NO_FATAL_FAILURE(OpenEnds());
    Tap->AddStream("a", 0, 1);
    Tap->AddStream("b", 1, 0);
    ASSERT_NO_FATAL_FAILURE(StartTap());

    const std::string toB = testkit::RandomBytes(48 * 1024, 31);
    const std::string toA = testkit::RandomBytes(40 * 1024, 32);
    size_t sentA = 0, sentB = 0;
    std::string atA, atB;
    const bool done = RunUntil(
        [&] {
            // Line 0's far end talks to line 1's and back, a block at a time.
            if (sentA < toB.size()) sentA += Lines[0]->WriteSome(toB.substr(sentA, 4096));
            if (sentB < toA.size()) sentB += Lines[1]->WriteSome(toA.substr(sentB, 4096));
            atB += Lines[1]->ReadAvailable();
            atA += Lines[0]->ReadAvailable();
        },
        [&] { return atB.size() >= toB.size() && atA.size() >= toA.size(); });
    ASSERT_TRUE(done) << "line 1 got " << atB.size() << " of " << toB.size() << ", line 0 got " << atA.size() << " of "
                      << toA.size();
    // Each port was set to its own line.
    EXPECT_EQ(Lines[0]->SlaveBitRate(), BitRates[0]);
    EXPECT_EQ(Lines[1]->SlaveBitRate(), BitRates[1]);
    Tap->Stop();

    EXPECT_TRUE(atB == toB) << "what line 1's far end received differs";
    EXPECT_TRUE(atA == toA) << "what line 0's far end received differs";
    EXPECT_TRUE(StreamFile("a") == toB) << "stream a differs";
    EXPECT_TRUE(StreamFile("b") == toA) << "stream b differs";

    const std::string timingText = ReadText(Name() + ".timing");
    EXPECT_EQ(timingText.substr(0, TapTimingHeader.size()), TapTimingHeader);
    const TTapCheck check = ReadTapTiming(Name());
    ASSERT_TRUE(check.Ok) << check.Reason;
    ASSERT_EQ(check.Timing.Streams.size(), 2u);
    EXPECT_EQ(check.Timing.Streams[check.Timing.Find("a")].Port, Lines[0]->SlavePath());
    EXPECT_EQ(check.Timing.Streams[check.Timing.Find("b")].Port, Lines[1]->SlavePath());
    // Each port on its own line, named in its segment.
    EXPECT_EQ(check.Timing.Streams[check.Timing.Find("a")].Segments.at(0).Line, "115200,8,N,1");
    EXPECT_EQ(check.Timing.Streams[check.Timing.Find("b")].Segments.at(0).Line, "57600,8,N,1");
    ExpectChunksCover(check.Timing, {{"a", toB.size()}, {"b", toA.size()}});
}

// Listening on two ports: bytes that come to one port after the other's
// were recorded stand after them on the one timeline, each port's bytes in
// its own file; nothing is forwarded.
TEST_F(TapLine, ListenMergesTwoPortsInArrivalOrder)
{
    ASSERT_NO_FATAL_FAILURE(OpenEnds());
    Tap->AddStream("p1", 0, std::nullopt);
    Tap->AddStream("p2", 1, std::nullopt);
    ASSERT_NO_FATAL_FAILURE(StartTap());

    constexpr int Rounds = 6;
    std::string heard[2];
    std::vector<std::string> order;
    for (int round = 0; round < Rounds; ++round) {
        for (size_t line = 0; line < 2; ++line) {
            SCOPED_TRACE("round " + std::to_string(round) + ", line " + std::to_string(line));
            const std::string bytes = testkit::RandomBytes(100 + 37 * round, 100 * round + static_cast<unsigned>(line));
            Lines[line]->Write(bytes);
            heard[line] += bytes;
            order.push_back(line == 0 ? "p1" : "p2");
            const size_t want = heard[line].size();
            ASSERT_TRUE(RunUntil([] {}, [&] { return Tap->BytesOf(line) >= want; }))
                << Tap->BytesOf(line) << " of " << want << " bytes recorded";
        }
    }
    Tap->Stop();

    EXPECT_TRUE(StreamFile("p1") == heard[0]) << "stream p1 differs";
    EXPECT_TRUE(StreamFile("p2") == heard[1]) << "stream p2 differs";
    EXPECT_EQ(Lines[0]->ReadAvailable(), "") << "a listening tap sends nothing";
    EXPECT_EQ(Lines[1]->ReadAvailable(), "") << "a listening tap sends nothing";

    const TTapCheck check = ReadTapTiming(Name());
    ASSERT_TRUE(check.Ok) << check.Reason;
    ExpectChunksCover(check.Timing, {{"p1", heard[0].size()}, {"p2", heard[1].size()}});
    // Runs of one stream's chunks, in the order the lines were written.
    std::vector<std::string> runs;
    for (const TTapChunk& chunk : check.Timing.Chunks) {
        const std::string& stream = check.Timing.Streams[chunk.Stream].Name;
        if (runs.empty() || runs.back() != stream) runs.push_back(stream);
    }
    EXPECT_EQ(runs, order);
}

}  // namespace
