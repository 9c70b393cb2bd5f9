#pragma once
// The serial driver's own state: an open port (descriptor, wake-up eventfd,
// line settings) and the driver-wide table of listed and open ports, with the
// poll-based waiting and error mapping every entry point shares. Internal to
// libhelvor-serial.

#include "device/D2xx.h"
#include "device/serial/SerialPorts.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <termios.h>
#include <unistd.h>
#include <vector>

namespace helvor::serial {

using namespace helvor::d2xx;

inline constexpr DWORD kSetXoff = 1, kSetXon = 2, kClearRts = 4, kClearDtr = 6, kSetBreak = 8, kClearBreak = 9;
inline constexpr DWORD kErrorAccessDenied = 5;
inline constexpr DWORD kErrorInvalidHandle = 6;
inline constexpr DWORD kErrorGenFailure = 31;
inline constexpr DWORD kErrorInvalidParameter = 87;
inline constexpr DWORD kErrorOperationAborted = 995;
inline constexpr FT_STATUS kFtIoError = 4;
inline constexpr FT_STATUS kFtInvalidParameter = 6;
inline constexpr DWORD kFlagOutxCtsFlow = 0x0004;
inline constexpr DWORD kFlagOutX = 0x0100;
inline constexpr DWORD kFlagInX = 0x0200;
inline constexpr DWORD kFlagRtsHandshake = 0x2000; // fRtsControl == 2

// Text bytes of the serial number field in the device list (16 with the zero).
inline constexpr std::size_t kListedSerialBytes = 15;

using Clock = std::chrono::steady_clock;

struct Port
{
    int fd = -1;
    int wake = -1; // eventfd: mask change or close
    std::string node;
    std::string portDir;
    std::atomic<bool> closed {false};
    std::atomic<std::uint64_t> maskEpoch {0};
    std::mutex mtx; // guards the fields below
    DWORD mask = 0;
    DWORD lastError = 0;
    DWORD lastTransferred = 0;
    FTTIMEOUTS timeouts {};
    FTDCB dcb {};
    bool haveDcb = false;
    int emulatedLines = 0; // DTR/RTS of a port that has no modem lines (a pseudo-terminal)

    ~Port()
    {
        if (fd >= 0)
            ::close(fd);
        if (wake >= 0)
            ::close(wake);
    }
    void Wake() const
    {
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = ::write(wake, &one, sizeof one);
    }
    void SetError(DWORD error)
    {
        std::lock_guard lock(mtx);
        lastError = error;
    }
    FTTIMEOUTS Timeouts()
    {
        std::lock_guard lock(mtx);
        return timeouts;
    }
};

struct Driver
{
    std::mutex mtx;
    std::map<void*, std::shared_ptr<Port>> open;
    std::vector<SerialPort> listed;
    bool listBuilt = false;
    int lastOpenErrno = 0;
    std::string lastOpenNode;

    std::shared_ptr<Port> Find(FT_HANDLE handle)
    {
        std::lock_guard lock(mtx);
        const auto it = open.find(handle);
        return it == open.end() ? nullptr : it->second;
    }
};

// The one driver of the library.
Driver& Drv();
// The Windows error code of an errno.
DWORD ErrorOf(int error);
int BytesWaiting(int fd);
// Hang-up or error with nothing left to read: the device is gone (a real port
// hangs up when it is unplugged; a hung-up port also polls as readable).
bool HungUp(int fd, short revents);
bool IsGone(int fd);
bool SpeedCode(DWORD baud, speed_t* code);
DWORD BaudOf(speed_t code);
// Waits until fd is ready for events or the deadline passes; false on time-out,
// close of the handle or a port that hung up (error set).
bool WaitReady(Port& port, short events, Clock::time_point deadline, bool forever);
Clock::time_point Deadline(DWORD constantMs, DWORD multiplierMs, DWORD count);
// Sets or clears DTR/RTS. A pseudo-terminal has no modem lines and refuses the
// request; a real port always takes it, so the line state is kept here instead.
bool SetModemLine(Port& port, int line, bool on);

} // namespace helvor::serial
