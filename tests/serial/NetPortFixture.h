#pragma once
// A test of a network port: port `NetPort` opens `device` (what the test
// sets), every other port a path that does not exist; what the program
// learnt of network devices before is forgotten.

#include "serial/Comm32Pas.h"
#include "serial/NetDevice.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

template <int32_t NetPort>
class TNetPortTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ForgetNetDeviceStates();
        SetCommDeviceResolver([this](int32_t port) {
            return port == NetPort ? device : "/nonexistent/wirescribe-test/COM" + std::to_string(port);
        });
    }
    void TearDown() override { SetCommDeviceResolver({}); }

    std::string device;
};
