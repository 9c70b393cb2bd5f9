// Shared parts of the serial driver: the driver table, error mapping, line
// speeds and the poll-based wait every read, write and event wait uses.

#include "device/serial/SerialDriver.h"

#include <algorithm>
#include <cerrno>
#include <poll.h>
#include <sys/ioctl.h>

namespace helvor::serial {

Driver& Drv()
{
    static Driver driver;
    return driver;
}

DWORD ErrorOf(int error)
{
    switch (error) {
    case EIO:
    case ENODEV:
    case ENXIO:
        return ERROR_DEVICE_NOT_CONNECTED;
    case EACCES:
    case EPERM:
        return kErrorAccessDenied;
    case EBADF:
        return kErrorInvalidHandle;
    default:
        return kErrorGenFailure;
    }
}

int BytesWaiting(int fd)
{
    int waiting = 0;
    return ::ioctl(fd, FIONREAD, &waiting) == 0 ? std::max(waiting, 0) : 0;
}

// Hang-up or error with nothing left to read: the device is gone (a real port
// hangs up when it is unplugged; a hung-up port also polls as readable).
bool HungUp(int fd, short revents)
{
    return (revents & POLLNVAL) || ((revents & (POLLERR | POLLHUP)) && BytesWaiting(fd) == 0);
}

bool IsGone(int fd)
{
    pollfd p {fd, POLLIN, 0};
    if (::poll(&p, 1, 0) < 0)
        return true;
    return HungUp(fd, p.revents);
}

namespace {
struct SpeedEntry
{
    DWORD baud;
    speed_t code;
};
constexpr SpeedEntry kSpeeds[]
    = {{300, B300}, {600, B600}, {1200, B1200}, {2400, B2400}, {4800, B4800}, {9600, B9600}, {19200, B19200},
        {38400, B38400}, {57600, B57600}, {115200, B115200}, {230400, B230400}, {460800, B460800}, {921600, B921600}};
} // namespace

bool SpeedCode(DWORD baud, speed_t* code)
{
    for (const SpeedEntry& s : kSpeeds)
        if (s.baud == baud) {
            *code = s.code;
            return true;
        }
    return false;
}

DWORD BaudOf(speed_t code)
{
    for (const SpeedEntry& s : kSpeeds)
        if (s.code == code)
            return s.baud;
    return 9600;
}

// Waits until fd is ready for events or the deadline passes; false on time-out,
// close of the handle or a port that hung up (error set).
bool WaitReady(Port& port, short events, Clock::time_point deadline, bool forever)
{
    for (;;) {
        if (port.closed) {
            port.SetError(kErrorOperationAborted);
            return false;
        }
        int timeoutMs = -1;
        if (!forever) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (left <= 0)
                return false;
            timeoutMs = int(left);
        }
        pollfd fds[2] = {{port.fd, events, 0}, {port.wake, POLLIN, 0}};
        const int r = ::poll(fds, 2, timeoutMs);
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0) {
            port.SetError(ErrorOf(errno));
            return false;
        }
        if (fds[0].revents & events)
            return true;
        if (fds[0].revents & (POLLERR | POLLHUP | POLLNVAL)) {
            port.SetError(ERROR_DEVICE_NOT_CONNECTED);
            return false;
        }
        if (fds[1].revents & POLLIN) {
            std::uint64_t drained = 0;
            [[maybe_unused]] const ssize_t n = ::read(port.wake, &drained, sizeof drained);
        }
    }
}

Clock::time_point Deadline(DWORD constantMs, DWORD multiplierMs, DWORD count)
{
    return Clock::now() + std::chrono::milliseconds(std::uint64_t(constantMs) + std::uint64_t(multiplierMs) * count);
}

// Sets or clears DTR/RTS. A pseudo-terminal has no modem lines and refuses the
// request; a real port always takes it, so the line state is kept here instead.
bool SetModemLine(Port& port, int line, bool on)
{
    if (::ioctl(port.fd, on ? TIOCMBIS : TIOCMBIC, &line) == 0)
        return true;
    if (errno != ENOTTY && errno != EINVAL)
        return false;
    std::lock_guard lock(port.mtx);
    port.emulatedLines = on ? (port.emulatedLines | line) : (port.emulatedLines & ~line);
    return true;
}

} // namespace helvor::serial
