// wirescribe-cli tap end to end on pseudo-terminals: the proxy between a
// host script on its pty link and a device script on the far end of a pty
// pair, exchanging Modbus-RTU-like transactions; the bridge and listen
// modes; a port vanishing during a tap.

#include "tests/cli/CliTest_posix.h"
#include "tests/rtl/TempFolder.h"
#include "tests/serial/RawPty.h"

#include "recordings/Checks.h"
#include "recordings/TapTiming.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using TapBytes = std::vector<uint8_t>;

void TapAddCrc(TapBytes& frame)
{
    const uint16_t crc = CheckValue(TCheckKind::Crc16Modbus, frame.data(), frame.size());
    frame.push_back(static_cast<uint8_t>(crc & 0xFF));
    frame.push_back(static_cast<uint8_t>(crc >> 8));
}

bool TapCrcGood(const TapBytes& frame)
{
    if (frame.size() < 3) return false;
    const uint16_t crc = CheckValue(TCheckKind::Crc16Modbus, frame.data(), frame.size() - 2);
    return frame[frame.size() - 2] == (crc & 0xFF) && frame[frame.size() - 1] == (crc >> 8);
}

// Reads exactly `count` bytes from `fd` (non-blocking or not) within the
// deadline; fewer when it passes or the fd fails.
TapBytes TapReadExactly(int fd, size_t count, double seconds = testkit::DeadlineSeconds)
{
    TapBytes data;
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (data.size() < count && std::chrono::steady_clock::now() < end) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 20) <= 0) continue;
        uint8_t buffer[4096];
        const ssize_t n = read(fd, buffer, std::min(sizeof buffer, count - data.size()));
        if (n > 0)
            data.insert(data.end(), buffer, buffer + n);
        else if (n == 0 || (errno != EAGAIN && errno != EINTR))
            break;
    }
    return data;
}

void TapWriteAll(int fd, const TapBytes& data)
{
    size_t sent = 0;
    while (sent < data.size()) {
        const ssize_t n = write(fd, data.data() + sent, data.size() - sent);
        if (n > 0)
            sent += static_cast<size_t>(n);
        else if (errno == EAGAIN || errno == EINTR) {
            pollfd p{fd, POLLOUT, 0};
            poll(&p, 1, 20);
        } else {
            return;
        }
    }
}

TapBytes TapFileBytes(const std::string& path)
{
    const std::string text = ReadText(path);
    return TapBytes(text.begin(), text.end());
}

// Waits for a path to exist (the tap's link), within the deadline.
bool TapWaitForPath(const std::string& path, TCliRun& run)
{
    return run.WaitUntil([&] { return access(path.c_str(), F_OK) == 0; });
}

class TapTest : public ::testing::Test {
protected:
    TTempFolder Folder;
    std::string Settings() const
    {
        const std::string path = Folder.File("tap.ini");
        WriteText(path, "[PortSettings]\nPortNbr=7\nBitRate=115200\n");
        return path;
    }
    std::string Name() const { return Folder.File("conv"); }
};

// The device: answers each request (function 3: read registers, function
// 16: write registers) after a gap of its own; keeps what it sent.
struct TTapDevice {
    int Fd = -1;
    size_t Transactions = 0;
    TapBytes Received;
    TapBytes Sent;
    bool Bad = false;

    void Run()
    {
        std::mt19937 random(7);
        for (size_t t = 0; t < Transactions && !Bad; ++t) {
            TapBytes request = TapReadExactly(Fd, 7);
            if (request.size() != 7) {
                Bad = true;
                return;
            }
            size_t rest = request[1] == 3 ? 1 : static_cast<size_t>(request[6]) + 2;
            const TapBytes more = TapReadExactly(Fd, rest);
            request.insert(request.end(), more.begin(), more.end());
            if (!TapCrcGood(request)) {
                Bad = true;
                return;
            }
            Received.insert(Received.end(), request.begin(), request.end());
            TapBytes response{request[0], request[1]};
            if (request[1] == 3) {
                const size_t registers = request[5];
                response.push_back(static_cast<uint8_t>(registers * 2));
                for (size_t i = 0; i < registers * 2; ++i) response.push_back(static_cast<uint8_t>(random()));
            } else {
                response.insert(response.end(), request.begin() + 2, request.begin() + 6);
            }
            TapAddCrc(response);
            // The device's own turn-around: 0 to 2 ms.
            std::this_thread::sleep_for(std::chrono::microseconds(random() % 2000));
            TapWriteAll(Fd, response);
            Sent.insert(Sent.end(), response.begin(), response.end());
        }
    }
};

TEST_F(TapTest, ProxyCarriesEveryTransactionBothWaysAndRecordsThemInOrder)
{
    int deviceMaster = -1;
    std::string deviceSlave;
    OpenRawPty(deviceMaster, deviceSlave);
    const std::string link = Folder.File("ttyTAP");
    TCliRun run({"tap", Name(), "--pty", link, "--device", deviceSlave, "--settings", Settings()});
    ASSERT_TRUE(run.WaitOut("Starting to tap to ")) << run.Out() << run.Err();
    ASSERT_TRUE(TapWaitForPath(link, run));
    const int host = open(link.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(host, 0);
    termios raw{};
    tcgetattr(host, &raw);
    cfmakeraw(&raw);
    tcsetattr(host, TCSANOW, &raw);

    constexpr size_t Transactions = 300;
    TTapDevice device;
    device.Fd = deviceMaster;
    device.Transactions = Transactions;
    std::thread deviceThread([&] { device.Run(); });

    std::mt19937 random(11);
    TapBytes requests;
    TapBytes seen;  // what the host received
    std::vector<size_t> requestEnds, responseEnds;
    for (size_t t = 0; t < Transactions; ++t) {
        TapBytes request{static_cast<uint8_t>(1 + t % 5)};
        size_t responseLength = 0;
        if (t % 3 == 2) {
            const uint8_t registers = static_cast<uint8_t>(1 + random() % 20);
            request.insert(request.end(),
                           {16, 0, static_cast<uint8_t>(t), 0, registers, static_cast<uint8_t>(registers * 2)});
            for (int i = 0; i < registers * 2; ++i) request.push_back(static_cast<uint8_t>(random()));
            responseLength = 8;
        } else {
            const uint8_t registers = static_cast<uint8_t>(1 + random() % 60);
            request.insert(request.end(), {3, 0, static_cast<uint8_t>(t), 0, registers});
            responseLength = 5 + 2 * static_cast<size_t>(registers);
        }
        TapAddCrc(request);
        TapWriteAll(host, request);
        requests.insert(requests.end(), request.begin(), request.end());
        requestEnds.push_back(requests.size());
        const TapBytes response = TapReadExactly(host, responseLength);
        ASSERT_EQ(response.size(), responseLength) << "transaction " << t;
        ASSERT_TRUE(TapCrcGood(response)) << "transaction " << t;
        seen.insert(seen.end(), response.begin(), response.end());
        responseEnds.push_back(seen.size());
        // The host's own pause before the next request: 0 to 3 ms.
        std::this_thread::sleep_for(std::chrono::microseconds(random() % 3000));
    }
    deviceThread.join();
    ASSERT_FALSE(device.Bad);
    EXPECT_EQ(seen, device.Sent);
    EXPECT_EQ(device.Received, requests);

    close(host);
    run.Signal(SIGINT);
    ASSERT_EQ(run.WaitExit(), 0) << run.Err();
    close(deviceMaster);
    EXPECT_NE(run.Out().find("Tap stopped: host " + std::to_string(requests.size()) + " bytes, device "
                             + std::to_string(seen.size()) + " bytes captured"),
              std::string::npos)
        << run.Out();
    EXPECT_EQ(TapFileBytes(Name() + ".host"), requests);
    EXPECT_EQ(TapFileBytes(Name() + ".device"), device.Sent);
    EXPECT_NE(access(link.c_str(), F_OK), 0) << "the link goes with the tap";

    // Every response's chunks come after all of its request's.
    const TTapCheck check = ReadTapTiming(Name());
    ASSERT_TRUE(check.Ok) << check.Reason;
    ASSERT_EQ(check.Timing.Streams.size(), 2u);
    EXPECT_EQ(check.Timing.Streams[check.Timing.Find("host")].Port, link);
    EXPECT_EQ(check.Timing.Streams[check.Timing.Find("device")].Port, deviceSlave);
    const size_t hostStream = check.Timing.Find("host");
    int64_t hostCovered = 0;
    size_t late = 0;
    for (const TTapChunk& chunk : check.Timing.Chunks) {
        if (chunk.Stream == hostStream) {
            hostCovered = chunk.Offset + chunk.Length;
            continue;
        }
        // The transaction of the chunk's first byte.
        const size_t t = static_cast<size_t>(
            std::upper_bound(responseEnds.begin(), responseEnds.end(), static_cast<size_t>(chunk.Offset))
            - responseEnds.begin());
        ASSERT_LT(t, Transactions);
        if (hostCovered < static_cast<int64_t>(requestEnds[t])) ++late;
    }
    EXPECT_EQ(late, 0u);
}

TEST_F(TapTest, BridgeForwardsBothWaysAtOnceAndRecordsBoth)
{
    int masterA = -1, masterB = -1;
    std::string slaveA, slaveB;
    OpenRawPty(masterA, slaveA);
    OpenRawPty(masterB, slaveB);
    fcntl(masterA, F_SETFL, O_NONBLOCK);
    fcntl(masterB, F_SETFL, O_NONBLOCK);
    TCliRun run({"tap", Name(), "--bridge", slaveA, "--bridge", slaveB + "@115200", "--settings", Settings()});
    ASSERT_TRUE(run.WaitOut("Starting to tap to ")) << run.Out() << run.Err();

    std::mt19937 random(3);
    TapBytes fromA(150000), fromB(120000);
    for (uint8_t& b : fromA) b = static_cast<uint8_t>(random());
    for (uint8_t& b : fromB) b = static_cast<uint8_t>(random());
    TapBytes atB, atA;
    std::thread writeA([&] { TapWriteAll(masterA, fromA); });
    std::thread writeB([&] { TapWriteAll(masterB, fromB); });
    std::thread readB([&] { atB = TapReadExactly(masterB, fromA.size()); });
    atA = TapReadExactly(masterA, fromB.size());
    writeA.join();
    writeB.join();
    readB.join();
    EXPECT_EQ(atB, fromA);
    EXPECT_EQ(atA, fromB);

    run.Signal(SIGTERM);
    ASSERT_EQ(run.WaitExit(), 0) << run.Err();
    close(masterA);
    close(masterB);
    EXPECT_EQ(TapFileBytes(Name() + ".a"), fromA);
    EXPECT_EQ(TapFileBytes(Name() + ".b"), fromB);
    const TTapCheck check = ReadTapTiming(Name());
    ASSERT_TRUE(check.Ok) << check.Reason;
    EXPECT_EQ(check.Timing.Streams[check.Timing.Find("a")].Port, slaveA);
    EXPECT_EQ(check.Timing.Streams[check.Timing.Find("b")].Port, slaveB);
}

TEST_F(TapTest, ListenMergesSeveralPortsIntoOneTimeline)
{
    int masters[3] = {-1, -1, -1};
    std::string slaves[3];
    for (int i = 0; i < 3; ++i) OpenRawPty(masters[i], slaves[i]);
    TCliRun run({"tap", Name(), "--listen", "rx=" + slaves[0], "--listen", slaves[1], "--listen", "tx=" + slaves[2],
                 "--settings", Settings()});
    ASSERT_TRUE(run.WaitOut("Starting to tap to ")) << run.Out() << run.Err();
    // One byte at a time in turn, each after the tap has recorded the one
    // before: the timeline must keep the turns.
    const std::string names[3] = {"rx", "p2", "tx"};
    std::string expected[3];
    for (int round = 0; round < 20; ++round)
        for (int i = 0; i < 3; ++i) {
            const char byte = static_cast<char>('a' + (round * 3 + i) % 26);
            ASSERT_EQ(write(masters[i], &byte, 1), 1);
            expected[i] += byte;
            const std::string file = Name() + "." + names[i];
            ASSERT_TRUE(run.WaitUntil([&] { return ReadText(file).size() == expected[i].size(); })) << file;
        }
    run.Signal(SIGINT);
    ASSERT_EQ(run.WaitExit(), 0) << run.Err();
    for (int i = 0; i < 3; ++i) {
        close(masters[i]);
        EXPECT_EQ(ReadText(Name() + "." + names[i]), expected[i]);
    }
    const TTapCheck check = ReadTapTiming(Name());
    ASSERT_TRUE(check.Ok) << check.Reason;
    ASSERT_EQ(check.Timing.Chunks.size(), 60u);
    for (size_t c = 0; c < check.Timing.Chunks.size(); ++c)
        EXPECT_EQ(check.Timing.Streams[check.Timing.Chunks[c].Stream].Name, names[c % 3]) << c;
}

TEST_F(TapTest, APortVanishingLosesNothingOfTheOther)
{
    int masterA = -1, masterB = -1;
    std::string slaveA, slaveB;
    OpenRawPty(masterA, slaveA);
    OpenRawPty(masterB, slaveB);
    TCliRun run({"tap", Name(), "--listen", slaveA, "--listen", slaveB, "--settings", Settings()});
    ASSERT_TRUE(run.WaitOut("Starting to tap to ")) << run.Out() << run.Err();
    std::string fromB(50000, '\0');
    std::mt19937 random(5);
    for (char& c : fromB) c = static_cast<char>(random());
    ASSERT_EQ(write(masterB, fromB.data(), 4000), 4000);
    ASSERT_EQ(write(masterA, "before", 6), 6);
    ASSERT_TRUE(run.WaitUntil([&] { return ReadText(Name() + ".p1").size() == 6; }));
    // B's bytes keep coming as A goes.
    TapBytes rest(fromB.begin() + 4000, fromB.end());
    std::thread writeB([&] { TapWriteAll(masterB, rest); });
    close(masterA);
    writeB.join();
    EXPECT_EQ(run.WaitExit(), 5) << run.Out() << run.Err();
    EXPECT_NE(run.Out().find("Tap halted - port gone: " + slaveA), std::string::npos) << run.Out();
    EXPECT_EQ(ReadText(Name() + ".p1"), "before");
    // What B's far end wrote before the tap ended is all there, in order.
    const std::string gotB = ReadText(Name() + ".p2");
    EXPECT_GE(gotB.size(), 4000u);
    EXPECT_EQ(gotB, fromB.substr(0, gotB.size()));
    close(masterB);
    const TTapCheck check = ReadTapTiming(Name());
    EXPECT_TRUE(check.Ok) << check.Reason;
}

TEST_F(TapTest, PartsAreRefusedWithAClearLineAndNothingIsMade)
{
    int master = -1, masterB = -1;
    std::string slave, slaveB;
    OpenRawPty(master, slave);
    OpenRawPty(masterB, slaveB);
    TCliRun run(
        {"tap", Name(), "--listen", slave, "--listen", slaveB, "--split-bytes", "100", "--settings", Settings()});
    EXPECT_EQ(run.WaitExit(), 2);
    EXPECT_NE(run.Err().find("a tap does not cut its streams into parts: --split-bytes and --split-every are for "
                             "record FILE"),
              std::string::npos)
        << run.Err();
    EXPECT_NE(access((Name() + ".p1").c_str(), F_OK), 0);
    EXPECT_NE(access((Name() + ".timing").c_str(), F_OK), 0);
    close(master);
    close(masterB);
}

TEST_F(TapTest, PartsOfTheSettingsFileAreSaidNotToApplyAndEachStreamStaysOneFile)
{
    int master = -1, masterB = -1;
    std::string slave, slaveB;
    OpenRawPty(master, slave);
    OpenRawPty(masterB, slaveB);
    const std::string settings = Folder.File("parts.ini");
    WriteText(settings, "[PortSettings]\nPortNbr=7\nBitRate=115200\n[RecordOptions]\nSplitBytes=2\n");
    TCliRun run({"tap", Name(), "--listen", slave, "--listen", slaveB, "--bytes", "6", "--settings", settings});
    ASSERT_TRUE(run.WaitOut("Starting to tap to ")) << run.Out() << run.Err();
    ASSERT_EQ(write(master, "abcdef", 6), 6);
    EXPECT_EQ(run.WaitExit(), 0) << run.Out() << run.Err();
    EXPECT_NE(run.Out().find("SplitBytes and SplitSeconds ([RecordOptions]) do not apply to a tap: each stream stays "
                             "one file"),
              std::string::npos)
        << run.Out();
    EXPECT_EQ(ReadText(Name() + ".p1"), "abcdef");
    close(master);
    close(masterB);
}

TEST_F(TapTest, ARecordingThatExistsIsNotOverwritten)
{
    int master = -1, masterB = -1;
    std::string slave, slaveB;
    OpenRawPty(master, slave);
    OpenRawPty(masterB, slaveB);
    WriteText(Name() + ".p2", "keep");
    TCliRun run({"tap", Name(), "--listen", slave, "--listen", slaveB, "--settings", Settings()});
    EXPECT_EQ(run.WaitExit(), 4);
    EXPECT_NE(run.Err().find("Error opening file: " + Name() + ".p2 (it exists: a tap begins a new recording)"),
              std::string::npos)
        << run.Err();
    EXPECT_EQ(ReadText(Name() + ".p2"), "keep");
    close(master);
    close(masterB);
}

TEST_F(TapTest, OneStreamPlaysAsRecordedOnItsOwn)
{
    WriteText(Name() + ".host", "REQ1REQ2");
    WriteText(Name() + ".device", "RSP1-RSP2-");
    WriteText(Name() + ".timing", "# wirescribe timing 2\n# stream offset length microseconds\n"
                                  "segment stream=host port=/tmp/ttyTAP line=115200,8,N,1 flow=none offset=0\n"
                                  "segment stream=device port=/dev/ttyUSB0 line=115200,8,N,1 flow=none offset=0\n"
                                  "host 0 4 0\ndevice 0 5 20000\nhost 4 4 40000\ndevice 5 5 60000\n");
    int master = -1;
    std::string slave;
    OpenRawPty(master, slave);
    // Held open so that the master reports no hang-up before the program opens the line.
    const int hold = open(slave.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(hold, 0);
    TCliRun run({"play", Name() + ".device", "--pace", "recorded", "--device", slave, "--settings", Settings()});
    const TapBytes got = TapReadExactly(master, 10);
    EXPECT_EQ(std::string(got.begin(), got.end()), "RSP1-RSP2-");
    EXPECT_EQ(run.WaitExit(), 0) << run.Out() << run.Err();
    close(hold);
    close(master);
}

// With --resume the port that went is waited for where it was (a link,
// pointed at a new pty as a device coming back under the same name), the
// other stream going on meanwhile; the returned port's stream goes on in a
// new segment.
TEST_F(TapTest, WithResumeAVanishedPortIsWaitedForAndTheOtherGoesOn)
{
    int masterA = -1, masterB = -1;
    std::string slaveA, slaveB;
    OpenRawPty(masterA, slaveA);
    OpenRawPty(masterB, slaveB);
    const std::string link = Folder.File("ttyA");
    ASSERT_EQ(symlink(slaveA.c_str(), link.c_str()), 0);
    TCliRun run({"tap", Name(), "--listen", link, "--listen", slaveB, "--resume", "--settings", Settings()});
    ASSERT_TRUE(run.WaitOut("Starting to tap to ")) << run.Out() << run.Err();
    ASSERT_EQ(write(masterA, "before", 6), 6);
    ASSERT_TRUE(run.WaitUntil([&] { return ReadText(Name() + ".p1") == "before"; }));
    close(masterA);
    ASSERT_TRUE(run.WaitOut("Device gone - waiting for it to return: " + link)) << run.Out();
    ASSERT_EQ(write(masterB, "while away", 10), 10);
    ASSERT_TRUE(run.WaitUntil([&] { return ReadText(Name() + ".p2") == "while away"; }));

    int masterA2 = -1;
    std::string slaveA2;
    OpenRawPty(masterA2, slaveA2);
    const std::string fresh = Folder.File("ttyA.new");
    ASSERT_EQ(symlink(slaveA2.c_str(), fresh.c_str()), 0);
    ASSERT_EQ(rename(fresh.c_str(), link.c_str()), 0);
    ASSERT_TRUE(run.WaitOut("s - tap resumed: " + link)) << run.Out();
    ASSERT_EQ(write(masterA2, "after", 5), 5);
    ASSERT_TRUE(run.WaitUntil([&] { return ReadText(Name() + ".p1") == "beforeafter"; }));
    run.Signal(SIGINT);
    EXPECT_EQ(run.WaitExit(), 0) << run.Out() << run.Err();
    close(masterA2);
    close(masterB);
    const TTapCheck check = ReadTapTiming(Name());
    ASSERT_TRUE(check.Ok) << check.Reason;
    const TTapStream& p1 = check.Timing.Streams[check.Timing.Find("p1")];
    ASSERT_EQ(p1.Segments.size(), 2u);
    EXPECT_EQ(p1.Segments[1].Offset, 6);
    EXPECT_EQ(check.Timing.Streams[check.Timing.Find("p2")].Segments.size(), 1u);
}

}  // namespace
