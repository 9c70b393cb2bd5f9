// The simulated amplifier: a D2XX-compatible driver library that lists one or
// more amplifiers from its control file, opens them by serial number, checks
// the two start-up commands and then streams enciphered 15-byte packets of a
// synthetic or recorded ECG in real time (or faster). See SimAmpConfig.h.
//
// The amplifier's own work (signal synthesis, enciphering, re-reading the
// control file) runs on one thread of its own, named "helvor-simamp", as a
// real amplifier works outside the computer: the reader's calls only take
// bytes that are there and wait for them, and scripts/measure-program.sh
// leaves that thread's CPU time out of the program's.

#include "device/simamp/SimAmpDevice.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

using namespace helvor;
using namespace helvor::d2xx;
using namespace helvor::simamp;

// C linkage keeps the names unmangled, so a program can look them up as it would in the real
// driver. Default visibility exports them even when the build hides other symbols.
#define SIMAMP_EXPORT extern "C" __attribute__((visibility("default")))

SIMAMP_EXPORT FT_STATUS FT_CreateDeviceInfoList(DWORD* count)
{
    Simulator& sim = Sim();
    std::unique_lock lock(sim.mtx);
    sim.ReloadIfDue(true);
    sim.BlockWhilePending(lock, "list");
    if (sim.Fails("FT_CreateDeviceInfoList"))
        return FT_DEVICE_NOT_FOUND;
    // A copy, so the indexes given to FT_GetDeviceInfoDetail keep their meaning when the control
    // file is read again later. An unplugged amplifier gives an empty list with FT_OK, not an
    // error.
    sim.listed = sim.config.plugged ? sim.config.devices : std::vector<SimAmpDevice> {};
    sim.listBuilt = true;
    if (count)
        *count = DWORD(sim.listed.size());
    return FT_OK;
}

SIMAMP_EXPORT FT_STATUS FT_GetDeviceInfoDetail(DWORD index, DWORD* flags, DWORD* type, DWORD* id, DWORD* location,
    void* serial, void* description, FT_HANDLE* handle)
{
    Simulator& sim = Sim();
    std::lock_guard lock(sim.mtx);
    // Details come only from the copy made by FT_CreateDeviceInfoList, so that call has to come
    // first.
    if (!sim.listBuilt)
        return FT_DEVICE_LIST_NOT_READY;
    if (index >= sim.listed.size() || sim.Fails("FT_GetDeviceInfoDetail"))
        return FT_DEVICE_NOT_FOUND;
    const SimAmpDevice& d = sim.listed[index];
    if (flags)
        *flags = 0;
    if (type)
        *type = 5; // a 232R-class bridge
    if (id)
        *id = 0x04036001;
    // Gives each listed device its own location: index 2 becomes 0x102.
    if (location)
        *location = 0x100 + index;
    // The caller passes no sizes, so its buffers must hold at least 16 bytes for the serial number
    // and 64 for the description.
    if (serial)
        CopyText(d.serial, static_cast<char*>(serial), 16);
    if (description)
        CopyText(d.description, static_cast<char*>(description), 64);
    if (handle)
        *handle = nullptr;
    return FT_OK;
}

SIMAMP_EXPORT FT_HANDLE FT_W32_CreateFile(
    const char* name, DWORD access, DWORD share, void*, DWORD create, DWORD flags, void*)
{
    Simulator& sim = Sim();
    std::unique_lock lock(sim.mtx);
    sim.ReloadIfDue();
    sim.BlockWhilePending(lock, "open");
    // The log restarts with each open attempt, also one that fails, so it holds just the calls
    // made since then.
    sim.callLog.clear();
    char line[160];
    std::snprintf(line, sizeof line, "CreateFile %s access=%08X share=%u create=%u flags=%08X", name ? name : "",
        unsigned(access), unsigned(share), unsigned(create), unsigned(flags));
    sim.Log(line);
    // Cleared before any check, so an earlier failure is not reported for this attempt. The
    // refusals further down leave the errno at 0.
    sim.lastOpenErrno = 0;
    sim.lastOpenNode.clear();
    // A configured open error comes before the argument checks and applies only while plugged in;
    // an unplugged amplifier fails below with no errno.
    if (sim.config.openError != 0 && sim.config.plugged) {
        sim.lastOpenErrno = sim.config.openError;
        sim.lastOpenNode = sim.config.openNode.toStdString();
        return InvalidHandle();
    }
    if (!name || !(flags & FT_OPEN_BY_SERIAL_NUMBER) || create != OPEN_EXISTING
        || (access & (GENERIC_READ | GENERIC_WRITE)) == 0 || !sim.config.plugged || sim.Fails("FT_W32_CreateFile"))
        return InvalidHandle();
    const QString serial = QString::fromLatin1(name);
    const bool known = std::any_of(sim.config.devices.begin(), sim.config.devices.end(),
        [&](const SimAmpDevice& d) { return d.serial == serial; });
    // A dead handle does not keep its serial number busy, so a program can open the amplifier
    // again before it has closed the old handle.
    const bool busy = std::any_of(
        sim.handles.begin(), sim.handles.end(), [&](const Handle* h) { return h->serial == serial && !h->dead; });
    if (!known || busy || serial.isEmpty())
        return InvalidHandle();
    auto* h = new Handle;
    h->serial = serial;
    // From here the set owns the handle, and FT_W32_CloseHandle takes it out and deletes it.
    sim.handles.insert(h);
    sim.StartAmplifier();
    return h;
}

// Why the last open failed (errno and device node), as our serial driver reports it.
SIMAMP_EXPORT int HelvorDriver_LastOpenError(char* node, DWORD size)
{
    Simulator& sim = Sim();
    std::lock_guard lock(sim.mtx);
    if (node && size > 0)
        CopyText(QString::fromStdString(sim.lastOpenNode), node, size);
    return sim.lastOpenErrno;
}

// For tests: the calls the last open made, one a line.
SIMAMP_EXPORT int HelvorSimAmp_CallLog(char* text, DWORD size)
{
    Simulator& sim = Sim();
    std::lock_guard lock(sim.mtx);
    std::string all;
    for (const std::string& line : sim.callLog)
        all += line + '\n';
    if (text && size > 0)
        CopyText(QString::fromStdString(all), text, size);
    // The length of the whole log, whatever the buffer held, so a call with a null text just asks
    // for the size.
    return int(all.size());
}

SIMAMP_EXPORT BOOL FT_W32_CloseHandle(FT_HANDLE handle)
{
    Simulator& sim = Sim();
    std::lock_guard lock(sim.mtx);
    Handle* h = sim.Find(handle);
    if (!h)
        return 0;
    if (h->capture)
        std::fclose(h->capture);
    sim.handles.erase(h);
    delete h;
    // A wait in FT_W32_WaitCommEvent wakes, no longer finds its handle and returns 0 instead of
    // sleeping on.
    sim.cv.notify_all();
    return 1;
}

namespace {
// The configuration calls: body runs on a live handle unless the call is told
// to fail; its result is the call's.
template <typename Body> BOOL OnLiveHandle(FT_HANDLE handle, const char* call, Body body)
{
    Simulator& sim = Sim();
    std::lock_guard lock(sim.mtx);
    Handle* h = sim.Find(handle);
    // Body runs with sim.mtx held. A refusal here returns 0 and leaves the handle's lastError as
    // it was.
    if (!h || h->dead || sim.Fails(call))
        return 0;
    return body(sim, *h) ? 1 : 0;
}
} // namespace

SIMAMP_EXPORT FT_STATUS FT_SetLatencyTimer(FT_HANDLE handle, UCHAR milliseconds)
{
    Simulator& sim = Sim();
    std::lock_guard lock(sim.mtx);
    Handle* h = sim.Find(handle);
    if (!h || h->dead)
        return 1; // FT_INVALID_HANDLE
    // Logged before the range check, so a refused value such as 1 still shows in the call log.
    sim.Log("SetLatencyTimer " + std::to_string(milliseconds));
    if (milliseconds < 2)
        return 6; // FT_INVALID_PARAMETER
    h->latencyMs = milliseconds;
    return FT_OK;
}

SIMAMP_EXPORT BOOL FT_W32_SetupComm(FT_HANDLE handle, DWORD readQueue, DWORD writeQueue)
{
    return OnLiveHandle(handle, "FT_W32_SetupComm", [&](Simulator& sim, Handle& h) {
        sim.Log("SetupComm " + std::to_string(readQueue) + " " + std::to_string(writeQueue));
        // At least 64 bytes, even when the caller asks for 0.
        h.receiveQueueBytes = std::max<DWORD>(readQueue, 64);
        return true;
    });
}

SIMAMP_EXPORT BOOL FT_W32_SetCommMask(FT_HANDLE handle, DWORD mask)
{
    return OnLiveHandle(handle, "FT_W32_SetCommMask", [&](Simulator& sim, Handle& h) {
        sim.Log("SetCommMask " + std::to_string(mask));
        h.mask = mask;
        // FT_W32_WaitCommEvent compares this counter with its value on entry. With ignoreCancel it
        // stays the same, so a pending wait goes on, but with the new mask.
        if (!sim.config.ignoreCancel)
            ++h.maskEpoch; // a pending wait returns with no event
        sim.cv.notify_all();
        return true;
    });
}

SIMAMP_EXPORT BOOL FT_W32_PurgeComm(FT_HANDLE handle, DWORD flags)
{
    return OnLiveHandle(handle, "FT_W32_PurgeComm", [&](Simulator& sim, Handle& h) {
        sim.Log("PurgeComm " + std::to_string(flags));
        // Only the receive flag has an effect; other flags are accepted and just logged.
        if (flags & PURGE_RXCLEAR)
            h.queue.clear();
        return true;
    });
}

SIMAMP_EXPORT BOOL FT_W32_SetCommTimeouts(FT_HANDLE handle, FTTIMEOUTS* timeouts)
{
    // The values are logged but not kept, since FT_W32_ReadFile returns at once with what is
    // queued.
    return OnLiveHandle(handle, "FT_W32_SetCommTimeouts", [&](Simulator& sim, Handle&) {
        if (!timeouts)
            return false;
        char line[120];
        std::snprintf(line, sizeof line, "SetCommTimeouts %u %u %u %u %u", unsigned(timeouts->ReadIntervalTimeout),
            unsigned(timeouts->ReadTotalTimeoutMultiplier), unsigned(timeouts->ReadTotalTimeoutConstant),
            unsigned(timeouts->WriteTotalTimeoutMultiplier), unsigned(timeouts->WriteTotalTimeoutConstant));
        sim.Log(line);
        return true;
    });
}

SIMAMP_EXPORT BOOL FT_W32_GetCommState(FT_HANDLE handle, FTDCB* dcb)
{
    return OnLiveHandle(handle, "FT_W32_GetCommState", [&](Simulator& sim, Handle&) {
        sim.Log("GetCommState length=" + std::to_string(dcb ? dcb->DCBlength : 0));
        // The caller must fill in DCBlength first; any other size is refused and the structure
        // stays untouched.
        if (!dcb || dcb->DCBlength != sizeof(FTDCB))
            return false;
        *dcb = FTDCB {};
        dcb->DCBlength = sizeof(FTDCB);
        // FT_W32_SetCommState refuses this speed, so a caller cannot hand the reported state
        // straight back: it has to set 115200 first.
        dcb->BaudRate = 9600;
        dcb->ByteSize = 8;
        // Binary, RTS handshake, continue on XOFF and abort on error, as a driver may report them.
        dcb->fFlags = 0x1 | 0x3000 | 0x0080 | 0x4000;
        dcb->XonChar = 0x01;
        dcb->XoffChar = 0x02;
        dcb->EofChar = 0x1A;
        return true;
    });
}

SIMAMP_EXPORT BOOL FT_W32_SetCommState(FT_HANDLE handle, FTDCB* dcb)
{
    return OnLiveHandle(handle, "FT_W32_SetCommState", [&](Simulator& sim, Handle&) {
        if (!dcb)
            return false;
        char line[200];
        std::snprintf(line, sizeof line,
            "SetCommState length=%u baud=%u bits=%u parity=%u stop=%u flags=%04X xonlim=%u xofflim=%u xon=%02X "
            "xoff=%02X eof=%02X",
            unsigned(dcb->DCBlength), unsigned(dcb->BaudRate), unsigned(dcb->ByteSize), unsigned(dcb->Parity),
            unsigned(dcb->StopBits), unsigned(dcb->fFlags), unsigned(dcb->XonLim), unsigned(dcb->XoffLim),
            unsigned(std::uint8_t(dcb->XonChar)), unsigned(std::uint8_t(dcb->XoffChar)),
            unsigned(std::uint8_t(dcb->EofChar)));
        sim.Log(line);
        // Only speed and byte size decide the result. Parity, stop bits, flags and the special
        // characters can be checked just through the log line.
        return dcb->BaudRate == 115200 && dcb->ByteSize == 8;
    });
}

SIMAMP_EXPORT BOOL FT_W32_EscapeCommFunction(FT_HANDLE handle, DWORD function)
{
    return OnLiveHandle(handle, "FT_W32_EscapeCommFunction", [&](Simulator& sim, Handle&) {
        sim.Log("EscapeCommFunction " + std::to_string(function));
        return function >= 1 && function <= 6;
    });
}

SIMAMP_EXPORT BOOL FT_W32_WriteFile(FT_HANDLE handle, const void* buffer, DWORD count, DWORD* written, OVERLAPPED*)
{
    Simulator& sim = Sim();
    std::lock_guard lock(sim.mtx);
    Handle* h = sim.Find(handle);
    if (!h || h->dead || sim.Fails("FT_W32_WriteFile")) {
        // An unknown handle has no place to keep an error; FT_W32_GetLastError answers 6 for it.
        if (h)
            h->lastError = h->dead ? ERROR_DEVICE_NOT_CONNECTED : 31; // ERROR_GEN_FAILURE
        return 0;
    }
    // Returns before any byte is looked at, so a pending write does not move the start-up on.
    if (sim.Pending("write")) {
        h->lastError = ERROR_IO_PENDING;
        return 0;
    }
    const auto* bytes = static_cast<const std::uint8_t*>(buffer);
    // Bytes are taken one at a time and kept in the handle, so a command may be split over several
    // writes or share one with the next. Once startup is 2, further bytes are ignored but still
    // count as written.
    for (DWORD k = 0; k < count && h->startup < 2; ++k) {
        h->written.push_back(bytes[k]);
        // The first command is B1 02 01 p c with a zero byte sum; the second is fixed.
        const std::vector<std::uint8_t>& w = h->written;
        bool matches = true;
        if (h->startup == 0) {
            // Only the first three bytes are compared; the last two are bound by the sum alone. B1
            // + 02 + 01 is B4, so p + c must end in 4C: p = 10 needs c = 3C, giving 100 and a low
            // byte of zero.
            for (std::size_t i = 0; i < w.size() && i < 3; ++i)
                matches = matches && w[i] == kCommandB1[i];
            if (matches && w.size() == 5) {
                const unsigned sum = w[0] + w[1] + w[2] + w[3] + w[4];
                matches = (sum & 0xFF) == 0;
                if (matches) {
                    h->startup = 1;
                    // The second command is compared from index 0, so the first must be out of the
                    // buffer.
                    h->written.clear();
                    continue;
                }
            }
        } else {
            for (std::size_t i = 0; i < w.size(); ++i)
                matches = matches && w[i] == kCommand1B[i];
            if (matches && w.size() == sizeof kCommand1B) {
                sim.StartStream(*h);
                sim.amplifierCv.notify_all();
                continue;
            }
        }
        // The wrong byte is dropped too and not tried as a new start: in B1 B1 02 01 the second B1
        // empties the buffer, and 02 then fails as a first byte. An error in the second command
        // means sending both again.
        if (!matches) // a wrong byte: the device waits for the first command again
            h->written.clear(), h->startup = 0;
    }
    // The full count is reported even when the bytes did not match, so a wrong command shows only
    // by the stream not starting.
    if (written)
        *written = count;
    return 1;
}

SIMAMP_EXPORT DWORD FT_W32_GetLastError(FT_HANDLE handle)
{
    Simulator& sim = Sim();
    std::lock_guard lock(sim.mtx);
    Handle* h = sim.Find(handle);
    return h ? h->lastError : 6; // ERROR_INVALID_HANDLE
}

SIMAMP_EXPORT BOOL FT_W32_GetOverlappedResult(FT_HANDLE handle, OVERLAPPED*, DWORD* transferred, BOOL)
{
    // Left pending on purpose: "still incomplete", for ever.
    return OnLiveHandle(handle, "FT_W32_GetOverlappedResult", [&](Simulator& sim, Handle& h) {
        // Zero in both outcomes: a read or write that succeeds reports its count directly in its
        // own call.
        if (transferred)
            *transferred = 0;
        if (sim.Pending("read") || sim.Pending("write")) {
            h.lastError = ERROR_IO_INCOMPLETE;
            return false;
        }
        return true;
    });
}

SIMAMP_EXPORT BOOL FT_W32_ClearCommError(FT_HANDLE handle, DWORD* errors, FTCOMSTAT* status)
{
    Simulator& sim = Sim();
    std::lock_guard lock(sim.mtx);
    Handle* h = sim.Find(handle);
    // Both outputs are cleared before the handle is checked, so they hold zeros after a failure as
    // well.
    if (errors)
        *errors = 0;
    if (status)
        *status = FTCOMSTAT {};
    if (!h || h->dead)
        return 0;
    // Without an amplifier thread nobody else fills the queue, so packets that are due are made
    // here before the bytes are counted.
    if (!sim.amplifier.joinable())
        sim.Pump(*h);
    if (status)
        status->cbInQue = DWORD(h->queue.size());
    return 1;
}

SIMAMP_EXPORT BOOL FT_W32_ReadFile(FT_HANDLE handle, void* buffer, DWORD count, DWORD* read, OVERLAPPED*)
{
    Simulator& sim = Sim();
    std::lock_guard lock(sim.mtx);
    Handle* h = sim.Find(handle);
    if (read)
        *read = 0;
    if (!h || h->dead || sim.Fails("FT_W32_ReadFile")) {
        if (h)
            h->lastError = h->dead ? ERROR_DEVICE_NOT_CONNECTED : 31;
        return 0;
    }
    if (sim.Pending("read")) {
        h->lastError = ERROR_IO_PENDING;
        return 0;
    }
    h->lastRead = Clock::now();
    h->movedInPause = false;
    // Takes what is there and never waits. With 20 bytes queued and 15 asked for, 15 are returned
    // and 5 stay; an empty queue is a success with 0 bytes.
    const DWORD n = std::min<DWORD>(count, DWORD(h->queue.size()));
    std::copy_n(h->queue.begin(), n, static_cast<std::uint8_t*>(buffer));
    h->queue.erase(h->queue.begin(), h->queue.begin() + n);
    // The bytes left over count as queued from now, which restarts the latency time that
    // FT_W32_WaitCommEvent reckons from oldestQueued.
    if (!h->queue.empty())
        h->oldestQueued = Clock::now();
    if (read)
        *read = n;
    return 1;
}

SIMAMP_EXPORT BOOL FT_W32_WaitCommEvent(FT_HANDLE handle, DWORD* mask, OVERLAPPED*)
{
    Simulator& sim = Sim();
    std::unique_lock lock(sim.mtx);
    Handle* h = sim.Find(handle);
    if (mask)
        *mask = 0;
    if (!h)
        return 0;
    // Taken once on entry, so each mask change made during this wait shows as a difference.
    const std::uint64_t epoch = h->maskEpoch;
    for (;;) {
        const bool reader = !sim.amplifier.joinable(); // no amplifier thread: make the packets here
        if (reader)
            sim.ReloadIfDue();
        // Looked up again on each round: waiting releases the lock, and FT_W32_CloseHandle may
        // have deleted the handle meanwhile.
        h = sim.Find(handle);
        if (!h || h->dead) {
            if (h)
                h->lastError = ERROR_DEVICE_NOT_CONNECTED;
            return 0;
        }
        // Success with *mask still 0 is how the caller tells a cancelled wait from received bytes.
        if (h->maskEpoch != epoch) // SetCommMask while waiting: return with no event
            return 1;
        if (reader)
            sim.Pump(*h);
        const auto now = Clock::now();
        // Without EV_RXCHAR in the mask the wait goes on, however many bytes are queued.
        if (ReceiveReady(*h, now) && (h->mask & EV_RXCHAR)) {
            if (mask)
                *mask = EV_RXCHAR;
            return 1;
        }
        if (!reader) {
            // The amplifier thread wakes us when bytes are ready, at unplugging and at SetCommMask.
            sim.cv.wait_for(lock, kWaitFallback);
            // Every wake-up, early or timed out, repeats all the checks, so a notification meant
            // for another handle does no harm.
            continue;
        }
        // Sleeps until the earliest of three times: the next look at the control file, the next
        // packet, and the end of the latency time. With a latency of 16 ms and bytes queued 10 ms
        // ago, the last falls in 6 ms.
        auto wake = now + kReloadInterval;
        if (h->startup == 2)
            wake = std::min(wake, NextPacketTime(sim, *h));
        if (!h->queue.empty())
            wake = std::min(wake, h->oldestQueued + std::chrono::milliseconds(h->latencyMs));
        sim.cv.wait_until(lock, wake);
    }
}

// For tests: how many handles are open (a failed open must leave none behind).
SIMAMP_EXPORT int HelvorSimAmp_OpenHandles()
{
    Simulator& sim = Sim();
    std::lock_guard lock(sim.mtx);
    // Dead handles count too until they are closed.
    return int(sim.handles.size());
}
