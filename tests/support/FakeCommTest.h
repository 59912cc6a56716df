#pragma once
// The engine against the scripted fake driver: a port object on it, opened
// as the window opens a port, and a sink that keeps the log lines.

#include "serial/Comm32Pas.h"
#include "serial/FakeCommDriver.h"
#include "tests/support/CommParams.h"
#include "tests/support/LogSink.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

class TFakeCommTest : public ::testing::Test {
protected:
    // The port object on the fake driver, opened, or the test fails.
    void OpenFake(int32_t port, uint32_t rate)
    {
        Comm = std::make_unique<TCommObject>(WindowCommParams(port, rate), NewFakeCommDriver(Fake));
        ASSERT_EQ(Comm->Open(), 0);
    }

    std::shared_ptr<TFakeComm> Fake = std::make_shared<TFakeComm>();
    std::unique_ptr<TCommObject> Comm;
    TLogSink Sink;
};
