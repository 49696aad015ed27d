// The machine's serial ports as Windows lists them: a serial ports map of
// our own, a key under HKCU in the shape of HARDWARE\DEVICEMAP\SERIALCOMM,
// stands in for the system's.

#include "platform/serial_ports.h"
#include "port_opener.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class FakeSerialComm : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(CreateNewKey());
        // What drivers write: their device's name, and the port's.
        Put(L"\\Device\\Serial0", L"COM1");
        Put(L"\\Device\\VCP0", L"COM12");
        Put(L"\\Device\\ProlificSerial0", L"COM5");
        Put(L"\\Device\\Serial1", L"COM3");
        Put(L"\\Device\\USBSER000", L"COM100");
        const DWORD notAName = 7;
        RegSetValueExW(key_, L"\\Device\\Odd", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&notAName), sizeof notAName);
    }
    void TearDown() override
    {
        platform::SetSerialPortSource({});
        RegCloseKey(key_);
        // Only this program's own map: tests running beside it have theirs
        // under the same parent, which goes once it is empty.
        RegDeleteTreeW(HKEY_CURRENT_USER, path_.c_str());
        RegDeleteKeyW(HKEY_CURRENT_USER, L"Software\\Tarnwick tests");
    }

    // A key of this program's own, new: one left by an earlier run under
    // the same process number is passed over.
    void CreateNewKey()
    {
        for (int n = 0;; ++n) {
            path_ = L"Software\\Tarnwick tests\\SERIALCOMM-" + std::to_wstring(GetCurrentProcessId()) + L"-"
                    + std::to_wstring(n);
            DWORD disposition = 0;
            ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, path_.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                      &key_, &disposition),
                      ERROR_SUCCESS);
            if (disposition == REG_CREATED_NEW_KEY) return;
            RegCloseKey(key_);
        }
    }

    void Put(const wchar_t* value, const wchar_t* port) const
    {
        RegSetValueExW(key_, value, 0, REG_SZ, reinterpret_cast<const BYTE*>(port),
                       static_cast<DWORD>((wcslen(port) + 1) * sizeof(wchar_t)));
    }
    std::string Source() const
    {
        std::string narrow;
        for (const wchar_t c : path_) narrow += static_cast<char>(c);
        return "HKCU\\" + narrow;
    }

    std::wstring path_;
    HKEY key_ = nullptr;
};

TEST_F(FakeSerialComm, ListsThePortsOfTheMapInTheOrderOfTheirNumbers)
{
    std::vector<std::string> names;
    for (const platform::SerialPortInfo& port : platform::ListSerialPortsAt(Source())) names.push_back(port.Name);
    EXPECT_EQ(names, (std::vector<std::string>{"COM1", "COM3", "COM5", "COM12", "COM100"}));
    EXPECT_TRUE(platform::ListSerialPortsAt(Source() + "-missing").empty());
    EXPECT_TRUE(platform::ListSerialPortsAt("HKXX\\Software").empty());
}

// COM1 to COM4 first, present where the map has them; then the machine's
// other ports under their own names.
TEST_F(FakeSerialComm, OfferedPortsAreComOneToFourThenTheMachinesOwn)
{
    platform::SetSerialPortSource(Source());
    TLoadSettings settings;
    settings.PortTargets["COM4"] = "sim";
    const struct {
        const char* name;
        const char* target;
        bool present;
    } expected[] = {
        {"COM1", "\\\\.\\COM1", true},   {"COM2", "\\\\.\\COM2", false},  {"COM3", "\\\\.\\COM3", true},
        {"COM4", "sim", true},           {"COM5", "\\\\.\\COM5", true},   {"COM12", "\\\\.\\COM12", true},
        {"COM100", "\\\\.\\COM100", true},
    };
    const std::vector<TOfferedPort> offered = OfferedPorts(settings);
    ASSERT_EQ(offered.size(), std::size(expected));
    for (std::size_t i = 0; i < offered.size(); ++i) {
        SCOPED_TRACE(expected[i].name);
        EXPECT_EQ(offered[i].Name, expected[i].name);
        EXPECT_EQ(offered[i].Target, expected[i].target);
        EXPECT_EQ(offered[i].Present, expected[i].present);
    }
}

} // namespace
