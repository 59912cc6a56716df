#pragma once
// TCommObject's tests against the scripted device: an object on the fake
// driver, made or opened as the main window asks.

#include "serial/Comm32Pas.h"
#include "serial/CommDriver.h"
#include "serial/FakeCommDriver.h"
#include "tests/support/CommParams.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using Calls = std::vector<std::string>;

// What the main window asks for: port 3, 23040/2048-byte queues.
inline TCommParams MainWindowParams()
{
    return WindowCommParams(3, 9600);
}

class CommObjectTest : public ::testing::Test {
protected:
    std::unique_ptr<TCommObject> Make(const TCommParams& params = MainWindowParams())
    {
        return std::make_unique<TCommObject>(params, NewFakeCommDriver(fake));
    }

    // An open object with the call log cleared.
    std::unique_ptr<TCommObject> MakeOpen(const TCommParams& params = MainWindowParams())
    {
        auto comm = Make(params);
        EXPECT_EQ(comm->Open(), 0);
        fake->Calls.clear();
        return comm;
    }

    std::shared_ptr<TFakeComm> fake = std::make_shared<TFakeComm>();
};
