#pragma once
// The USB-serial ports the kernel exposes, read from sysfs: one entry for each
// link in <sysfs>/bus/usb-serial/devices, with the product and serial strings
// of the USB device it belongs to. The sysfs root is HELVOR_SYSFS_ROOT (else
// /sys) and the device nodes live in HELVOR_DEV_ROOT (else /dev), so that tests
// can describe a port of their own. Plain C++ and POSIX: the driver library
// that uses it carries no Qt.

#include <string>
#include <vector>

namespace helvor::serial {

struct SerialPort
{
    std::string name; // "ttyUSB0"
    std::string node; // "/dev/ttyUSB0"
    std::string portDir; // the port's sysfs folder (holds latency_timer)
    std::string product; // USB product string: the driver's description
    std::string serial; // USB serial string: the driver's serial number
};

std::string SysfsRoot();
std::string DevRoot();
// Sorted by name; a port whose USB device has no serial string is left out
// (it cannot be opened by serial number).
std::vector<SerialPort> ListSerialPorts(const std::string& sysfsRoot, const std::string& devRoot);
// Longest attribute read; sysfs attributes hold one short line.
inline constexpr int kMaxAttributeBytes = 4096;
// First line of a small text file (at most kMaxAttributeBytes read) without the
// trailing line end; empty when unreadable or not a regular file. Never blocks.
std::string ReadAttribute(const std::string& path);

} // namespace helvor::serial
