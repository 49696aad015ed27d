#pragma once

#include "line_choice.h"
#include "scratch_files.h"

#include <filesystem>
#include <fstream>
#include <string>

struct UsbAdapter {
    const char* vendor;
    const char* product;
    const char* release; // bcdDevice
    const char* bus;
    const char* address;
    const char* interfaceNumber;
};

// /dev/ttyUSB0 and the sysfs entries behind it, as the kernel lays them
// out: the port under its USB interface under its USB device, in a
// scratch folder of its own.
class FakeSysfs {
public:
    FakeSysfs()
    {
        std::filesystem::create_directories(root_ / "dev");
        std::ofstream(root_ / "dev" / "ttyUSB0").put('\n');
        std::filesystem::create_directories(root_ / "sys" / "class" / "tty");
    }

    // The adapter behind the tty named `tty` in sysfs: ttyUSB0, or the
    // name of the terminal that stands in for its node (NodeIs), which a
    // look from the node finds.
    void Plug(const UsbAdapter& adapter, const std::string& tty = "ttyUSB0")
    {
        namespace fs = std::filesystem;
        const fs::path device = root_ / "sys" / "devices" / "pci0000:00" / "usb3" / "3-2";
        const fs::path interface = device / "3-2:1.0";
        fs::create_directories(interface / tty);
        Write(device / "idVendor", adapter.vendor);
        Write(device / "idProduct", adapter.product);
        Write(device / "bcdDevice", adapter.release);
        Write(device / "busnum", adapter.bus);
        Write(device / "devnum", adapter.address);
        Write(device / "serial", "A12345");
        Write(interface / "bInterfaceNumber", adapter.interfaceNumber);
        fs::create_directories(root_ / "sys" / "class" / "tty" / tty);
        fs::create_directory_symlink("../../../devices/pci0000:00/usb3/3-2/3-2:1.0/" + tty,
                                     root_ / "sys" / "class" / "tty" / tty / "device");
    }

    // A port on the main board: its device is no USB device.
    void PlugOnBoardPort()
    {
        namespace fs = std::filesystem;
        fs::create_directories(root_ / "sys" / "devices" / "platform" / "serial8250" / "tty" / "ttyUSB0");
        fs::create_directories(root_ / "sys" / "class" / "tty" / "ttyUSB0");
        fs::create_directory_symlink("../../../devices/platform/serial8250/tty/ttyUSB0",
                                     root_ / "sys" / "class" / "tty" / "ttyUSB0" / "device");
    }

    TLineChoice Choice() const { return ChooseLines((root_ / "dev" / "ttyUSB0").string(), (root_ / "sys").string()); }
    // The choice for the port named by a link to it, as udev makes them.
    TLineChoice ChoiceByLink(const std::string& link) const
    {
        const std::filesystem::path byId = root_ / "dev" / "serial" / "by-id";
        std::filesystem::create_directories(byId);
        std::filesystem::create_symlink("../../ttyUSB0", byId / link);
        return ChooseLines((byId / link).string(), (root_ / "sys").string());
    }

    // The port's node becomes a terminal (a pseudo-terminal's slave) that
    // can be opened and held like a serial device.
    void NodeIs(const std::string& terminal)
    {
        std::filesystem::remove(root_ / "dev" / "ttyUSB0");
        std::filesystem::create_symlink(terminal, root_ / "dev" / "ttyUSB0");
    }
    std::string SysRoot() const { return (root_ / "sys").string(); }
    std::string Node() const { return (root_ / "dev" / "ttyUSB0").string(); }
    std::string InUse(const std::string& target) const
    {
        return FtdiAdapterInUse(target, (root_ / "sys").string(), (root_ / "dev").string());
    }

private:
    static void Write(const std::filesystem::path& path, const char* text) { std::ofstream(path) << text << "\n"; }

    const ScratchFolder scratch_{"tarnwick-sysfs"};
    const std::filesystem::path root_ = scratch_.Path();
};

