#pragma once
// The engine driven directly, without a window: a port object opened on a
// pseudo-terminal whose master is the peer, a sink that keeps the log lines,
// and a folder of the test's own.

#include "devices/PortParams.h"
#include "playback/Player.h"
#include "serial/Comm32Pas.h"
#include "tests/rtl/TempFolder.h"
#include "tests/support/FarEnd_posix.h"
#include "tests/support/LogSink.h"
#include "tests/support/Pty.h"
#include "tests/support/TestBytes.h"

#include <gtest/gtest.h>

#include <poll.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class EngineTest : public ::testing::Test {
protected:
    using Clock = std::chrono::steady_clock;
    static constexpr int32_t PtyPort = 7;
    // How long a test waits for what it expects before it fails.
    static constexpr auto Patience = std::chrono::seconds(20);

    void SetUp() override
    {
        FLine = std::make_unique<TPty>();
        FMaster = FLine->MasterFd();
        FSlavePath = FLine->SlavePath();
        ASSERT_TRUE(MakeRaw(FMaster));
        // Every port the tests ask for is the pseudo-terminal's slave.
        SetCommDeviceResolver([this](int32_t) { return FSlavePath; });
        // Opened as the window opens it: 115200 8N1, its queue sizes.
        TPortSettings settings;
        settings.PortNbr = PtyPort;
        settings.BitRate = 115200;
        Comm = std::make_unique<TCommObject>(CommParamsOf(settings));
        ASSERT_EQ(Comm->Open(), 0);
    }

    void TearDown() override
    {
        Comm.reset();
        SetCommDeviceResolver({});
        HangUp();
    }

    // The peer hangs up: the device is gone for the port object.
    void HangUp()
    {
        FLine.reset();
        FMaster = -1;
    }

    // The peer sends `bytes`, all of them, or the test fails.
    void PeerWrite(const std::string& bytes)
    {
        ASSERT_TRUE(WriteAllUntil(FMaster, bytes, std::chrono::duration<double>(Patience).count()));
    }

    // What the peer has received, taken without waiting longer than
    // `waitMs` for the first of it.
    std::string PeerRead(int waitMs = 0)
    {
        std::string got;
        pollfd p{FMaster, POLLIN, 0};
        if (poll(&p, 1, waitMs) <= 0) return got;
        char buffer[4096];
        ssize_t n = 0;
        while ((n = read(FMaster, buffer, sizeof buffer)) > 0) got.append(buffer, static_cast<size_t>(n));
        return got;
    }

    // Runs `step` until it returns true or the patience runs out.
    static bool Until(const std::function<bool()>& step)
    {
        const auto deadline = Clock::now() + Patience;
        while (Clock::now() < deadline) {
            if (step()) return true;
        }
        return false;
    }

    // Steps `player` until a step neither sends nor waits, or the test
    // fails; that step's result in `result`.
    static void StepUntilDone(TPlayer& player, TCommObject* comm, TStepResult& result)
    {
        result = TStepResult::Sent;
        ASSERT_TRUE(Until([&] {
            result = player.Step(comm);
            return result != TStepResult::Sent && result != TStepResult::Waiting;
        }));
    }

    static std::string RandomBytes(size_t count, unsigned seed) { return testkit::RandomBytes(count, seed); }

    TTempFolder Folder;
    TLogSink Sink;
    std::unique_ptr<TCommObject> Comm;

private:
    std::unique_ptr<TPty> FLine;
    int FMaster = -1;
    std::string FSlavePath;
};
