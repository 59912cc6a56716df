// The player against the scripted device: a port that fails a write while
// the device is still there, a line held by flow control, a device that
// vanishes, which writes wait for the line to drain, and pacings that send
// nothing. Each case runs a bounded number of steps and reads no clock.

#include "playback/Player.h"

#include "recordings/TimingFile.h"
#include "reporting/EngineSink.h"
#include "tests/rtl/TempFolder.h"
#include "tests/support/FakeCommTest.h"
#include "tests/support/Pacings.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// Far more steps than any case needs: a playback still going after this
// many is stuck.
constexpr int StepLimit = 1000;

class PlayerFaults : public TFakeCommTest {
protected:
    void SetUp() override
    {
        OpenFake(3, 115200);
        Fake->Calls.clear();
    }

    // `bytes` in a file, with a timing file of one chunk a byte 0 us apart
    // (all due at once) for playback as recorded.
    std::string PlayFile(const std::string& bytes)
    {
        const std::string path = Folder.File("play.bin");
        WriteText(path, bytes);
        std::string timing = "# wirescribe timing 1\nsegment offset=0\n";
        for (size_t i = 0; i < bytes.size(); ++i) timing += std::to_string(i) + " 1 0\n";
        WriteText(TimingFileName(path), timing);
        return path;
    }

    // Steps until the playback stops or `limit` steps have run; the last
    // result.
    TStepResult Run(TPlayer& player, int limit = StepLimit)
    {
        TStepResult result = TStepResult::Sent;
        for (int i = 0; i < limit; ++i) {
            result = player.Step(Comm.get());
            if (result != TStepResult::Sent && result != TStepResult::Waiting) break;
        }
        return result;
    }

    std::string Output() const { return std::string(Fake->Output.begin(), Fake->Output.end()); }

    // The writes offered to the device, as the fake names them.
    std::vector<std::string> Writes() const
    {
        std::vector<std::string> writes;
        for (const std::string& call : Fake->Calls)
            if (call.rfind("Write ", 0) == 0) writes.push_back(call);
        return writes;
    }

    TTempFolder Folder;
};

struct TFaultCase {
    std::string Name;
    bool FailWrite;
    bool FailStatus;
    int64_t WriteLimit;  // what the failing write takes first
    uint64_t Sent;  // bytes the port took before it failed
};

const TFaultCase FaultCases[] = {
    {"a write error taking nothing", true, false, 0, 0},
    {"a write error after 4 bytes", true, false, 4, 4},
    {"a port that cannot report its state", false, true, -1, 0},
};

// A write that fails while the device is still there is an error: the
// playback ends with a line that says so and how much went out, whatever
// the pacing. It must not look like a held line and go on for ever.
TEST_F(PlayerFaults, AFailingWriteEndsThePlaybackWithItsLine)
{
    const std::string bytes = "0123456789abcdefghij";
    const std::string path = PlayFile(bytes);
    const TPlaybackOptions pacings[] = {Pacing(0), Pacing(1, 8, 0, 1e-9), Pacing(2, 0, 'j', 1e-9), Pacing(3)};
    for (const TFaultCase& c : FaultCases) {
        for (const TPlaybackOptions& pacing : pacings) {
            SCOPED_TRACE(c.Name + ", type " + std::to_string(pacing.PlaybackType));
            Fake->FailWrite = c.FailWrite;
            Fake->FailStatus = c.FailStatus;
            Fake->WriteLimit = c.WriteLimit;
            Fake->Output.clear();
            Sink.Playback.clear();
            TPlayer player(Sink);
            ASSERT_TRUE(player.Start(path, pacing));
            EXPECT_EQ(Run(player), TStepResult::Failed);
            EXPECT_EQ(player.BytesSent(), c.Sent);
            EXPECT_EQ(Output(), bytes.substr(0, c.Sent));
            ASSERT_FALSE(Sink.Playback.empty());
            EXPECT_EQ(Sink.Playback.back(),
                      "Playback halted - the port failed a write, " + std::to_string(c.Sent) + " bytes sent");
            // started, (as recorded: its settings,) (data sent,) halted
            EXPECT_EQ(Sink.Playback.size(), (c.Sent > 0 ? 3u : 2u) + (pacing.PlaybackType == 3 ? 1u : 0u));
            // The device is still there: the port stays open, and nothing
            // more is sent or said.
            EXPECT_TRUE(Comm->IsOpen());
            EXPECT_EQ(player.Step(Comm.get()), TStepResult::Ended);
            EXPECT_EQ(Sink.Playback.back(),
                      "Playback halted - the port failed a write, " + std::to_string(c.Sent) + " bytes sent");
        }
    }
}

// A line held by flow control takes nothing and reports no error: the
// playback waits, silent, for as long as it is held, and goes on from the
// same byte once the line is free.
TEST_F(PlayerFaults, AHeldLineStaysAHeldLine)
{
    const std::string bytes = "0123456789abcdefghij";
    const std::string path = PlayFile(bytes);
    const TPlaybackOptions pacings[] = {Pacing(0), Pacing(1, 8, 0, 1e-9), Pacing(3)};
    for (const TPlaybackOptions& pacing : pacings) {
        SCOPED_TRACE("type " + std::to_string(pacing.PlaybackType));
        Fake->Output.clear();
        Sink.Playback.clear();
        Fake->WriteLimit = 0;
        TPlayer player(Sink);
        ASSERT_TRUE(player.Start(path, pacing));
        for (int i = 0; i < StepLimit; ++i) {
            ASSERT_EQ(player.Step(Comm.get()), TStepResult::Waiting);
            // The port took nothing: there is no due time to sleep until.
            ASSERT_EQ(player.WakeNs(), 0);
        }
        EXPECT_EQ(player.BytesSent(), 0u);
        EXPECT_EQ(Sink.Playback.size(), pacing.PlaybackType == 3 ? 2u : 1u);  // the start (and the settings)
        Fake->WriteLimit = -1;
        EXPECT_EQ(Run(player), TStepResult::Done);
        EXPECT_EQ(Output(), bytes);
        EXPECT_EQ(Sink.Playback.back(), "Playback done! 20 bytes sent");
    }
}

// The device vanishing ends the playback with a line saying so and the bytes
// sent until then, said once: whether it is noticed before a write, or by
// the write itself after it took some bytes.
TEST_F(PlayerFaults, AVanishedDeviceIsSaidWithTheBytesSent)
{
    const std::string bytes(3000, 'x');
    const std::string path = PlayFile(bytes);
    for (const bool byWrite : {false, true}) {
        SCOPED_TRACE(byWrite ? "noticed by a write" : "noticed before a write");
        Fake->Gone = false;
        Fake->GoneOnWrite = false;
        ASSERT_TRUE(Comm->IsOpen() || Comm->Open() == 0);
        Sink.Playback.clear();
        TPlayer player(Sink);
        ASSERT_TRUE(player.Start(path, Pacing(0)));
        ASSERT_EQ(player.Step(Comm.get()), TStepResult::Sent);
        ASSERT_EQ(player.BytesSent(), 1028u);
        (byWrite ? Fake->GoneOnWrite : Fake->Gone) = true;
        EXPECT_EQ(Run(player), TStepResult::Ended);
        EXPECT_FALSE(Comm->IsOpen());
        const uint64_t sent = byWrite ? 2056 : 1028;
        EXPECT_EQ(player.BytesSent(), sent);
        EXPECT_EQ(Sink.Playback.back(),
                  "Playback halted - comm port not open, " + std::to_string(sent) + " bytes sent");
        const size_t lines = Sink.Playback.size();
        EXPECT_EQ(player.Step(Comm.get()), TStepResult::Ended);
        EXPECT_EQ(Sink.Playback.size(), lines);
    }
}

struct TDrainCase {
    std::string Name;
    TPlaybackOptions Pacing;
    std::string Bytes;
    std::vector<std::string> Writes;
};

// Only a pause needs the line empty before it begins: a block that a pause
// follows is written so that it drains ("Write N"); every other block joins
// the transmit queue at once ("Write N queued"). A pause after the file's
// last block is never waited, and a pause of no length is no pause. As
// recorded, everything due together goes in one write.
TEST_F(PlayerFaults, OnlyABlockThatAPauseFollowsWaitsToDrain)
{
    const std::string big(2500, 'b');
    const TDrainCase cases[] = {
        {"unpaced", Pacing(0), big, {"Write 1028 queued", "Write 1028 queued", "Write 444 queued"}},
        {"a pause every 10 bytes",
         Pacing(1, 10, 0, 1e-9),
         std::string(25, 'c'),
         {"Write 10", "Write 10", "Write 5 queued"}},
        {"a count that ends with the file",
         Pacing(1, 10, 0, 1e-9),
         std::string(20, 'c'),
         {"Write 10", "Write 10 queued"}},
        {"a count with pauses of no length",
         Pacing(1, 10, 0, 0.0),
         std::string(25, 'c'),
         {"Write 10 queued", "Write 10 queued", "Write 5 queued"}},
        {"a pause after each new line",
         Pacing(2, 0, '\n', 1e-9),
         "ab\ncd\nef",
         {"Write 3", "Write 3", "Write 2 queued"}},
        {"as recorded, all due at once", Pacing(3), big, {"Write 2500 queued"}},
    };
    for (const TDrainCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::string path = PlayFile(c.Bytes);
        Fake->Calls.clear();
        Fake->Output.clear();
        TPlayer player(Sink);
        ASSERT_TRUE(player.Start(path, c.Pacing));
        EXPECT_EQ(Run(player), TStepResult::Done);
        EXPECT_EQ(Output(), c.Bytes);
        EXPECT_EQ(Writes(), c.Writes);
    }
}

// The written playback with a pacing that sends nothing (a count of 0, a
// type the program does not know, as a hand-edited settings file may hold)
// starts and ends at once: the start line only, nothing sent, no done line.
TEST_F(PlayerFaults, APacingThatSendsNothingEndsAtOnceWithTheStartLineOnly)
{
    const std::string path = PlayFile("abc");
    for (const uint8_t type : {uint8_t{1}, uint8_t{7}, uint8_t{255}}) {
        SCOPED_TRACE("type " + std::to_string(type));
        Sink.Playback.clear();
        TPlayer player(Sink);
        ASSERT_TRUE(player.Start(path, Pacing(type, 0)));
        EXPECT_EQ(player.Step(Comm.get()), TStepResult::Ended);
        EXPECT_EQ(Sink.Playback, std::vector<std::string>{"Playback started for file " + path});
        EXPECT_TRUE(Fake->Output.empty());
        EXPECT_TRUE(Writes().empty());
    }
}

}  // namespace
