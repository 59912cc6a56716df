// The Win32 driver under TCommObject on real COM ports. scripts/wine-ctest
// provides them under wine: socat pseudo-terminal pairs linked into the wine
// prefix as COM ports, the far end of each reachable as a file through wine's
// Z: drive. The environment names them:
//
//   WIRESCRIBE_TEST_COM, WIRESCRIBE_TEST_COM_PEER            a port and its far end
//   WIRESCRIBE_TEST_HIGH_COM, WIRESCRIBE_TEST_HIGH_COM_PEER  the same, above COM9
//   WIRESCRIBE_TEST_HANGUP_COM   a port whose far end hangs up on its first byte
//   WIRESCRIBE_TEST_FREE_COM     a port number no device answers to
//
// On Windows any null-modem pair will do (the far end given as \\.\COMn).
// Each case skips, saying why, when its ports are not given.
#include <gtest/gtest.h>

#include "tests/serial/ComFarEnd_win32.h"
#include "tests/support/Windows_win32.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <numeric>
#include <string>
#include <thread>
#include <vector>

#include "serial/Comm32Pas.h"
#include "tests/support/WaitUntil.h"
#include "serial/CommDriver.h"
#include "tests/support/CommParams.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kPatience = std::chrono::seconds(10);

std::string Env(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "";
}

int32_t EnvPort(const char* name)
{
    return std::atoi(Env(name).c_str());
}

bool RunningUnderWine()
{
    const HMODULE ntdll = GetModuleHandleA("ntdll.dll");
    return ntdll && GetProcAddress(ntdll, "wine_get_version");
}

// Polls `done` until it holds or the patience runs out.
template <class Condition>
bool WaitFor(Condition done, Clock::duration patience = kPatience)
{
    return testkit::WaitUntil(done, patience, std::chrono::milliseconds(1));
}

TCommParams Params115200_8N1(int32_t port)
{
    return WindowCommParams(port, 115200);
}

std::vector<uint8_t> Pattern(size_t size)
{
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + i / 256);
    return bytes;
}

std::vector<uint8_t> AllByteValues()
{
    std::vector<uint8_t> bytes(256);
    std::iota(bytes.begin(), bytes.end(), uint8_t{0});
    return bytes;
}

// A port and its far end, as the environment names them.
class Win32PortTest : public ::testing::Test {
protected:
    explicit Win32PortTest(const char* portVar = "WIRESCRIBE_TEST_COM",
                           const char* peerVar = "WIRESCRIBE_TEST_COM_PEER")
        : FPortVar(portVar),
          FPeerVar(peerVar)
    {}

    void SetUp() override
    {
        port = EnvPort(FPortVar);
        const std::string peerPath = Env(FPeerVar);
        if (port <= 0 || peerPath.empty())
            GTEST_SKIP() << FPortVar << " and " << FPeerVar
                         << " name no COM port and far end; scripts/wine-ctest provides them";
        farEnd = std::make_unique<TComFarEnd>(peerPath, kPatience);
        ASSERT_TRUE(farEnd->IsOpen()) << "far end " << peerPath << ": error " << GetLastError();
    }

    // Sends everything through the object, however the driver splits it.
    void SendAll(TCommObject& comm, const std::vector<uint8_t>& bytes)
    {
        size_t sent = 0;
        EXPECT_TRUE(WaitFor([&] {
            sent += static_cast<size_t>(comm.WriteData(bytes.data() + sent, static_cast<int32_t>(bytes.size() - sent)));
            return sent == bytes.size();
        })) << "sent "
            << sent << " of " << bytes.size();
    }

    // Reads in 1028-byte blocks, as the recorder does, until `size` bytes
    // have come.
    std::vector<uint8_t> ReceiveAll(TCommObject& comm, size_t size)
    {
        std::vector<uint8_t> got;
        uint8_t block[1028];
        WaitFor([&] {
            const int32_t n = comm.ReadData(block, sizeof block);
            got.insert(got.end(), block, block + n);
            return got.size() >= size;
        });
        return got;
    }

    int32_t port = 0;
    std::unique_ptr<TComFarEnd> farEnd;

private:
    const char* FPortVar;
    const char* FPeerVar;
};

class Win32HighPortTest : public Win32PortTest {
protected:
    Win32HighPortTest()
        : Win32PortTest("WIRESCRIBE_TEST_HIGH_COM", "WIRESCRIBE_TEST_HIGH_COM_PEER")
    {}
};

TEST_F(Win32PortTest, OpensAt115200_8N1)
{
    TCommObject comm(Params115200_8N1(port));

    ASSERT_EQ(comm.Open(), 0);
    EXPECT_TRUE(comm.IsOpen());
    EXPECT_EQ(comm.LastError(), 0);
    EXPECT_EQ(comm.LastFailure(), TCommFailureInfo{});
    EXPECT_NE(comm.Handle(), CommInvalidHandle);
    EXPECT_EQ(comm.Dcb().BaudRate, 115200u);
    EXPECT_EQ(comm.Dcb().ByteSize, 8);
    EXPECT_EQ(comm.Dcb().Parity, NOPARITY);
    EXPECT_EQ(comm.Dcb().StopBits, ONESTOPBIT);
    EXPECT_EQ(comm.Dcb().Flags, 0x1011u);  // binary, DTR on, RTS on

    comm.Close();
    EXPECT_FALSE(comm.IsOpen());
    comm.Close();
    EXPECT_FALSE(comm.IsOpen());
}

TEST_F(Win32PortTest, AllByteValuesReachTheFarEndUnchanged)
{
    TCommObject comm(Params115200_8N1(port));
    ASSERT_EQ(comm.Open(), 0);

    SendAll(comm, AllByteValues());

    EXPECT_EQ(farEnd->Receive(256), AllByteValues());
    EXPECT_EQ(comm.BytesWritten(), 256u);
}

TEST_F(Win32PortTest, AllByteValuesFromTheFarEndArriveUnchanged)
{
    TCommObject comm(Params115200_8N1(port));
    ASSERT_EQ(comm.Open(), 0);

    ASSERT_TRUE(farEnd->Send(AllByteValues()));

    EXPECT_EQ(ReceiveAll(comm, 256), AllByteValues());
    EXPECT_EQ(comm.BytesRead(), 256u);
}

// The Windows driver keeps no arrival times: each read's own time stands in,
// one entry at the start of what it copied.
TEST_F(Win32PortTest, ReadDataTimedGivesTheTimeOfTheRead)
{
    TCommObject comm(Params115200_8N1(port));
    ASSERT_EQ(comm.Open(), 0);
    ASSERT_TRUE(farEnd->Send(AllByteValues()));

    std::vector<uint8_t> got;
    uint8_t block[1028];
    std::vector<TCommArrival> arrivals;
    bool timesInside = true;
    WaitFor([&] {
        const int64_t before = CommClockNs();
        const int32_t n = comm.ReadDataTimed(block, sizeof block, arrivals);
        const int64_t after = CommClockNs();
        if (n > 0)
            timesInside = timesInside && arrivals.size() == 1 && arrivals[0].Offset == 0
                          && arrivals[0].ArrivalNs >= before && arrivals[0].ArrivalNs <= after;
        else
            timesInside = timesInside && arrivals.empty();
        got.insert(got.end(), block, block + n);
        return got.size() >= 256;
    });
    EXPECT_EQ(got, AllByteValues());
    EXPECT_TRUE(timesInside);
}

TEST_F(Win32PortTest, EachReadTakesWhatIsQueuedUpTo1028Bytes)
{
    TCommObject comm(Params115200_8N1(port));
    ASSERT_EQ(comm.Open(), 0);
    const std::vector<uint8_t> sent = Pattern(5000);
    ASSERT_TRUE(farEnd->Send(sent));

    std::vector<uint8_t> got;
    uint8_t block[1028];
    WaitFor([&] {
        const int32_t n = comm.ReadData(block, sizeof block);
        // The status query just before the read said how much was queued.
        EXPECT_EQ(static_cast<uint32_t>(n), std::min<uint32_t>(1028, comm.ComStat().cbInQue));
        got.insert(got.end(), block, block + n);
        return got.size() >= sent.size();
    });

    EXPECT_EQ(got, sent);
    EXPECT_EQ(comm.ReadData(block, sizeof block), 0);
    EXPECT_EQ(comm.BytesRead(), 5000u);
}

TEST_F(Win32PortTest, Reads5000QueuedBytesAs1028x4Then888)
{
    TCommObject comm(Params115200_8N1(port));
    ASSERT_EQ(comm.Open(), 0);
    ASSERT_TRUE(farEnd->Send(Pattern(5000)));

    // A zero-byte write refreshes the driver status and sends nothing.
    uint32_t queued = 0;
    const bool all = WaitFor(
        [&] {
            comm.WriteData(nullptr, 0);
            queued = std::max(queued, comm.ComStat().cbInQue);
            return queued == 5000;
        },
        std::chrono::seconds(1));
    if (!all && RunningUnderWine())
        GTEST_SKIP() << "wine's COM port here is a Linux pseudo-terminal, which queues at most " << queued
                     << " bytes for reading, so 5000 bytes are never queued at once; the sequence is "
                        "checked against the scripted device in comm_object_io_test.cpp";
    ASSERT_TRUE(all) << "queued " << queued;

    std::vector<int32_t> counts;
    uint8_t block[1028];
    for (int i = 0; i < 6; ++i) counts.push_back(comm.ReadData(block, sizeof block));
    EXPECT_EQ(counts, (std::vector<int32_t>{1028, 1028, 1028, 1028, 888, 0}));
}

TEST_F(Win32HighPortTest, OpensAPortAboveCom9)
{
    ASSERT_GT(port, 9);
    TCommObject comm(Params115200_8N1(port));
    ASSERT_EQ(comm.Open(), 0);

    const std::vector<uint8_t> out = Pattern(300);
    SendAll(comm, out);
    EXPECT_EQ(farEnd->Receive(out.size()), out);

    const std::vector<uint8_t> in = AllByteValues();
    ASSERT_TRUE(farEnd->Send(in));
    EXPECT_EQ(ReceiveAll(comm, in.size()), in);
}

TEST_F(Win32PortTest, SecondOpenOfAHeldPortIsRefused)
{
    TCommObject first(Params115200_8N1(port));
    ASSERT_EQ(first.Open(), 0);

    TCommObject second(Params115200_8N1(port));
    const uint8_t code = second.Open();
    if (code == 0 && RunningUnderWine())
        GTEST_SKIP() << "wine does not enforce share mode 0 on COM ports: a second open succeeds where "
                        "Windows refuses it (ERROR_ACCESS_DENIED)";
    EXPECT_EQ(code, 3);
    EXPECT_FALSE(second.IsOpen());
    EXPECT_TRUE(first.IsOpen());
}

TEST(Win32PortOpen, UnmappedPortFailsWithOpenFailed)
{
    const int32_t port = EnvPort("WIRESCRIBE_TEST_FREE_COM");
    if (port <= 0) GTEST_SKIP() << "WIRESCRIBE_TEST_FREE_COM names no unmapped port; scripts/wine-ctest provides one";
    const std::string name = "COM" + std::to_string(port);
    char target[512];
    ASSERT_EQ(QueryDosDeviceA(name.c_str(), target, sizeof target), 0u) << name << " is mapped to " << target;

    TCommObject comm(Params115200_8N1(port));
    EXPECT_EQ(comm.Open(), 3);
    EXPECT_STREQ(CommOpenErrorText[comm.LastError()], "Open failed");
    EXPECT_FALSE(comm.IsOpen());
    EXPECT_EQ(comm.Handle(), CommInvalidHandle);
    // Why: no such device, at the path tried.
    EXPECT_EQ(comm.LastFailure().Kind, TCommFailure::NotFound) << comm.LastFailure().SystemError;
    EXPECT_EQ(comm.LastFailure().Path, "\\\\.\\" + name);

    comm.Close();
    uint8_t byte = 0x55;
    EXPECT_EQ(comm.ReadData(&byte, 1), 0);
    EXPECT_EQ(comm.WriteData(&byte, 1), 0);
    EXPECT_EQ(comm.BytesRead(), 0u);
    EXPECT_EQ(comm.BytesWritten(), 0u);
}

// The far end hangs up once it has a byte; the transfer named by the
// parameter is the one that meets the vanished device.
class Win32HangupTest : public ::testing::TestWithParam<const char*> {};

TEST_P(Win32HangupTest, ObjectClosesItselfWhenTheFarEndHangsUp)
{
    const int32_t port = EnvPort("WIRESCRIBE_TEST_HANGUP_COM");
    if (port <= 0) GTEST_SKIP() << "WIRESCRIBE_TEST_HANGUP_COM names no port; scripts/wine-ctest provides one";
    const bool byWrite = std::string(GetParam()) == "WriteData";
    TCommObject comm(Params115200_8N1(port));
    // A fresh far end takes the place of the one an earlier case hung up.
    ASSERT_TRUE(WaitFor([&] { return comm.Open() == 0; })) << "code " << int{comm.LastError()};

    const uint8_t hangUp = 0x04;
    ASSERT_EQ(comm.WriteData(&hangUp, 1), 1);

    uint8_t block[1028];
    EXPECT_TRUE(WaitFor([&] {
        if (byWrite)
            comm.WriteData(&hangUp, 1);
        else
            comm.ReadData(block, sizeof block);
        return !comm.IsOpen();
    })) << "the object still holds the port";

    const uint32_t written = comm.BytesWritten();
    EXPECT_EQ(comm.ReadData(block, sizeof block), 0);
    EXPECT_EQ(comm.WriteData(&hangUp, 1), 0);
    EXPECT_EQ(comm.BytesWritten(), written);
}

INSTANTIATE_TEST_SUITE_P(By, Win32HangupTest, ::testing::Values("ReadData", "WriteData"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

}  // namespace
