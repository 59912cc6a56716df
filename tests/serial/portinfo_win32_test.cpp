// Port discovery on Windows: a serial-port map of the test's own under
// HKEY_CURRENT_USER, read as the one under HKEY_LOCAL_MACHINE is.

#include "serial/PortInfo.h"

#include <windows.h>

#include <gtest/gtest.h>

namespace {

// Checks the Windows port listing against a registry key of the test's own. Each value in it maps
// a device name to a port name; Set writes one, and Sources points the listing at this key, so the
// machine's real ports play no part. SetUp must have opened the key before Set can write, and
// TearDown removes it with its values.
class PortDiscoveryWin32 : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process id keeps test programs running at the same time apart. Tests within one
        // process share the name, so values left behind would show up in the next test.
        FKeyName = "Software\\Wirescribe tests\\SERIALCOMM-" + std::to_string(GetCurrentProcessId());
        ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, FKeyName.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &FKey,
                                  nullptr),
                  ERROR_SUCCESS);
    }
    void TearDown() override
    {
        RegCloseKey(FKey);
        RegDeleteKeyA(HKEY_CURRENT_USER, FKeyName.c_str());
    }

    void Set(const std::string& name, const std::string& port)
    {
        // The size of a REG_SZ value counts the closing null: "COM10" is written as 6 bytes.
        ASSERT_EQ(RegSetValueExA(FKey, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(port.c_str()),
                                 static_cast<DWORD>(port.size() + 1)),
                  ERROR_SUCCESS);
    }

    TPortSources Sources() const
    {
        TPortSources sources;
        sources.SerialMapKey = "HKCU\\" + FKeyName;
        return sources;
    }

    std::string FKeyName;
    HKEY FKey = nullptr;
};

TEST_F(PortDiscoveryWin32, ListsEveryPortOfTheMapInNumberOrder)
{
    Set("\\Device\\VCP0", "COM10");
    Set("\\Device\\Serial0", "COM1");
    Set("\\Device\\USBSER000", "COM3");
    const DWORD notText = 7;
    RegSetValueExA(FKey, "\\Device\\Odd", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&notText), sizeof notText);

    const std::vector<TPortInfo> ports = ListSerialPorts(Sources());
    ASSERT_EQ(ports.size(), 3u);
    EXPECT_EQ(ports[0].Name, "COM1");
    EXPECT_EQ(ports[0].Path, "\\\\.\\COM1");
    EXPECT_EQ(ports[0].DeviceName, "\\Device\\Serial0");
    EXPECT_EQ(ports[1].Name, "COM3");
    EXPECT_EQ(ports[2].Name, "COM10");
    EXPECT_EQ(ports[2].DeviceName, "\\Device\\VCP0");
    for (const TPortInfo& info : ports) EXPECT_TRUE(info.Present);
    EXPECT_EQ(DescribeDevicePath(ports[2].Path, ports[2]), "\\\\.\\COM10 (\\Device\\VCP0, present)");

    // A port is found with or without the device prefix, in any case.
    EXPECT_EQ(InspectDevicePath("com3", ports, Sources()).Name, "COM3");
    EXPECT_EQ(InspectDevicePath("\\\\.\\COM10", ports, Sources()), ports[2]);
    EXPECT_EQ(DefaultPortDevicePath(10), "\\\\.\\COM10");
}

TEST_F(PortDiscoveryWin32, APortThatLeavesTheMapIsMissing)
{
    Set("\\Device\\VCP0", "COM207");
    ASSERT_EQ(ListSerialPorts(Sources()).size(), 1u);
    // The key stays and only its value goes, so this is an empty map, unlike the absent key in the
    // test below.
    RegDeleteValueA(FKey, "\\Device\\VCP0");
    const std::vector<TPortInfo> ports = ListSerialPorts(Sources());
    EXPECT_TRUE(ports.empty());
    EXPECT_FALSE(InspectDevicePath("\\\\.\\COM207", ports, Sources()).Present);
    EXPECT_EQ(DescribeDevicePath("\\\\.\\COM207", InspectDevicePath("\\\\.\\COM207", ports, Sources())),
              "\\\\.\\COM207 (missing)");
}

TEST(PortDiscoveryWin32Map, AMissingMapListsNothing)
{
    TPortSources sources;
    sources.SerialMapKey = "HKCU\\Software\\Wirescribe tests\\no such key";
    EXPECT_TRUE(ListSerialPorts(sources).empty());
}

}  // namespace
