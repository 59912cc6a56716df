// wirescribe-cli's playback run in this process on a modelled serial line:
// a transmit queue that empties at the bit rate, as a UART's does (a
// pseudo-terminal's always reads empty, so only a model shows the wait at the
// end). Closing the port discards what the queue still holds, so every byte
// the far end is to get must have left the queue by then; a line held for
// good is given up with a line that says how much was left.

#include "cli/Console.h"
#include "cli/Options.h"
#include "cli/Run.h"
#include "cli/Transfer.h"
#include "serial/CommDriver.h"
#include "serial/InputQueue.h"
#include "settings/LoggerTypes.h"
#include "tests/rtl/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace {

int64_t NowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The line and the far end behind it, shared by the driver and the test.
struct TLineModel {
    uint32_t QueueBytes = 4096;  // what the transmit queue holds (a UART driver's buffer)
    // The line stops for good once this many bytes have gone out (CTS off);
    // -1: never.
    int64_t HoldAfter = -1;

    // Set by the driver.
    uint32_t BitRate = 0;
    uint32_t BitsPerByte = 10;
    std::string Queue;  // taken, not yet on the line
    std::string FarEnd;  // what went out on the line
    int64_t LineNs = 0;  // when the byte at the queue's head started
    size_t Discarded = 0;  // queued bytes a purge or the close threw away
    bool Closed = false;

    // Moves what the line has sent by now from the queue to the far end.
    void Advance()
    {
        const int64_t now = NowNs();
        if (Queue.empty()) {
            LineNs = now;
            return;
        }
        const int64_t perByte = int64_t{BitsPerByte} * 1'000'000'000 / std::max<uint32_t>(BitRate, 1);
        size_t sent = static_cast<size_t>(std::max<int64_t>(now - LineNs, 0) / perByte);
        if (HoldAfter >= 0)
            sent = std::min(sent, static_cast<size_t>(std::max<int64_t>(HoldAfter - int64_t(FarEnd.size()), 0)));
        sent = std::min(sent, Queue.size());
        FarEnd += Queue.substr(0, sent);
        Queue.erase(0, sent);
        LineNs += static_cast<int64_t>(sent) * perByte;
        if (HoldAfter >= 0 && static_cast<int64_t>(FarEnd.size()) >= HoldAfter) LineNs = now;
    }
};

class TLineDriver final : public TCommDriver {
public:
    explicit TLineDriver(std::shared_ptr<TLineModel> line)
        : F(std::move(line))
    {}

    TCommHandle Open(const std::string&) override { return FHandle; }
    bool SetupQueues(TCommHandle, uint32_t, uint32_t) override { return true; }
    bool GetState(TCommHandle, TDCB& dcb) override
    {
        dcb = FDcb;
        return true;
    }
    bool SetState(TCommHandle, const TDCB& dcb) override
    {
        FDcb = dcb;
        F->BitRate = dcb.BaudRate;
        F->BitsPerByte = 1u + dcb.ByteSize + (dcb.Parity != parityNone ? 1u : 0u) + (dcb.StopBits != stopOne ? 2u : 1u);
        return true;
    }
    bool Purge(TCommHandle, uint32_t flags) override
    {
        F->Advance();
        if (flags & purgeTxClear) {
            F->Discarded += F->Queue.size();
            F->Queue.clear();
        }
        return true;
    }
    TCommResult ClearError(TCommHandle, uint32_t& errors, TComStat& stat) override
    {
        F->Advance();
        errors = 0;
        stat = TComStat{};
        stat.cbOutQue = static_cast<uint32_t>(F->Queue.size());
        return TCommResult::Ok;
    }
    TCommResult Read(TCommHandle, void*, uint32_t, uint32_t& done) override
    {
        done = 0;
        return TCommResult::Ok;
    }
    TCommResult ReadTimed(TCommHandle handle, void* buffer, uint32_t count, uint32_t& done,
                          std::vector<TCommArrival>& arrivals) override
    {
        arrivals.clear();
        return Read(handle, buffer, count, done);
    }
    TCommResult Write(TCommHandle handle, const void* buffer, uint32_t count, uint32_t& done) override
    {
        // Returns once its bytes have left, or within about 100 ms.
        const TCommResult result = WriteQueued(handle, buffer, count, done);
        const int64_t end = NowNs() + 100'000'000;
        for (F->Advance(); !F->Queue.empty() && NowNs() < end; F->Advance()) std::this_thread::yield();
        return result;
    }
    TCommResult WriteQueued(TCommHandle, const void* buffer, uint32_t count, uint32_t& done) override
    {
        F->Advance();
        done = std::min<uint32_t>(count, F->QueueBytes - static_cast<uint32_t>(F->Queue.size()));
        if (F->Queue.empty()) F->LineNs = NowNs();
        F->Queue.append(static_cast<const char*>(buffer), done);
        return TCommResult::Ok;
    }
    bool GetModemStatus(TCommHandle, uint32_t& status) override
    {
        status = msCtsOn | msDsrOn;
        return true;
    }
    void Close(TCommHandle) override
    {
        F->Advance();
        F->Discarded += F->Queue.size();
        F->Queue.clear();
        F->Closed = true;
    }
    // The modelled line never goes: nothing is left to hand over.
    void CloseGone(TCommHandle handle, TInputQueue& left) override
    {
        left.Clear();
        Close(handle);
    }
    TCommFailureInfo LastFailure() const override { return {}; }
    TCommTiming ArrivalTiming() const override { return {}; }
    intptr_t ReceiveWaitable(TCommHandle) override { return -1; }

private:
    std::shared_ptr<TLineModel> F;
    TDCB FDcb{};
    TCommHandle FHandle = 7;
};

class CliPlaybackDrain : public ::testing::Test {
protected:
    void TearDown() override
    {
        SetCommDriverFactory({});
        FreeSettingsIni();
    }

    // `wirescribe-cli play FILE` of `bytes` at `bitRate` on the modelled line.
    // `line`: more [PortSettings] keys.
    int Play(const std::string& bytes, uint32_t bitRate, const std::string& line = "")
    {
        WriteText(Folder.File("rig.ini"),
                  "[PortSettings]\nPortNbr=3\nBitRate=" + std::to_string(bitRate) + "\n" + line);
        CreateSettingsIni(Folder.File("rig.ini"));
        TCliOptions options;
        options.PlayFile = Folder.File("send.bin");
        WriteText(options.PlayFile, bytes);
        SetCommDriverFactory([line = Line] { return std::make_unique<TLineDriver>(line); });
        std::FILE* out = std::fopen(Folder.File("out.txt").c_str(), "w+b");
        std::FILE* err = std::fopen(Folder.File("err.txt").c_str(), "w+b");
        int status = -1;
        {
            TConsole console(out, err, false, 80);
            status = RunTransfer(options, console);
        }
        std::fclose(out);
        std::fclose(err);
        Out = ReadText(Folder.File("out.txt"));
        Err = ReadText(Folder.File("err.txt"));
        FreeSettingsIni();
        return status;
    }

    static std::string Pattern(size_t size)
    {
        std::string bytes;
        for (size_t i = 0; i < size; ++i) bytes += static_cast<char>((i * 31 + i / 256) & 0xFF);
        return bytes;
    }

    std::shared_ptr<TLineModel> Line = std::make_shared<TLineModel>();
    TTempFolder Folder;
    std::string Out;
    std::string Err;
};

// The end of the file waits in a queue that needs seconds of line time (at
// 9600 bit/s, 2 s for 2 KB): the port stays open until all of it has gone
// out, however long that takes beyond a second.
TEST_F(CliPlaybackDrain, EveryByteLeavesTheQueueBeforeThePortCloses)
{
    const struct {
        uint32_t BitRate;
        std::string Line;
        uint32_t QueueBytes;
        size_t FileBytes;
    } cases[] = {
        {9600, "", 2048, 3000},
        // Even parity and two stop bits: 12 bits a byte.
        {19200, "Parity=2\nStopBits=2\n", 4096, 4500},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.BitRate);
        Line = std::make_shared<TLineModel>();
        Line->QueueBytes = c.QueueBytes;
        const std::string bytes = Pattern(c.FileBytes);
        EXPECT_EQ(Play(bytes, c.BitRate, c.Line), ExitDone) << Err;
        EXPECT_NE(Out.find("Playback done! " + std::to_string(c.FileBytes) + " bytes sent"), std::string::npos) << Out;
        EXPECT_TRUE(Line->Closed);
        EXPECT_EQ(Line->Discarded, 0u);
        EXPECT_EQ(Line->FarEnd.size(), bytes.size());
        EXPECT_TRUE(Line->FarEnd == bytes);
        EXPECT_EQ(Err, "");
    }
}

// A line held for good after the file's end (CTS off) is given up once the
// queue has not moved for longer than its line time and a second: the
// program ends and says how many bytes the close threw away.
TEST_F(CliPlaybackDrain, AQueueThatNoLongerMovesIsGivenUpAndSaidSo)
{
    Line->HoldAfter = 500;
    const std::string bytes = Pattern(2000);
    EXPECT_EQ(Play(bytes, 115200), ExitDone) << Err;
    EXPECT_TRUE(Line->Closed);
    EXPECT_EQ(Line->FarEnd, bytes.substr(0, 500));
    EXPECT_EQ(Line->Discarded, 1500u);
    EXPECT_TRUE(std::regex_match(Err, std::regex("1500 bytes of the playback were still queued when the port closed: "
                                                 "the line took none of them for 1\\.[1-9] s\n")))
        << Err;
}

}  // namespace
