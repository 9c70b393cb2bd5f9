/*
 * Loads the amplifier driver at run time and wraps its calls for listing, opening, reading,
 * writing and closing the device. BindDriver has to succeed first, since listing and Open give 0
 * without a loaded library; Open then has to succeed before waiting, reading or writing do
 * anything. One mutex guards the handle while it is opened or closed, but waits and transfers work
 * on a copy taken through Handle(), so another thread can cancel a wait or close the device while
 * the driver blocks.
 */
#include "device/DeviceConnection.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <dlfcn.h>

namespace helvor {

using namespace d2xx;

namespace {
// Indexes into m_apEntries and kEntryPointNames alike, so the order must match that table:
// kWriteFile is 10, and kEntryPointNames[10] is "FT_W32_WriteFile". A mismatch would still compile
// and would call one driver function through the signature of another.
enum Entry {
    kCreateFile,
    kCloseHandle,
    kSetLatencyTimer,
    kSetupComm,
    kSetCommMask,
    kPurgeComm,
    kSetCommTimeouts,
    kGetCommState,
    kSetCommState,
    kEscapeCommFunction,
    kWriteFile,
    kGetLastError,
    kGetOverlappedResult,
    kCreateDeviceInfoList,
    kClearCommError,
    kGetDeviceInfoDetail,
    kReadFile,
    kWaitCommEvent,
};

constexpr UCHAR kLatencyMs = 9;
constexpr DWORD kReadQueueBytes = 32768;
constexpr DWORD kWriteQueueBytes = 4096;
constexpr DWORD kBaudRate = 115200;
// A driver that keeps answering "still incomplete" is given up on after this
// many waits or this long, whichever comes first.
constexpr int kMaxIncompleteWaits = 50;
constexpr auto kMaxPendingTime = std::chrono::milliseconds(1000);
} // namespace

CDeviceConnection::CDeviceConnection(QString library)
    : m_strLibrary(std::move(library))
    , m_astrCandidates {m_strLibrary}
    , m_hDevice(InvalidHandle())
{
}

// Has an effect only before a library is bound, because BindDriver returns at once when m_pModule
// is set. An empty list leaves m_strLibrary as it was but gives BindDriver nothing to try.
void CDeviceConnection::SetLibraryCandidates(const QStringList& libraries)
{
    m_astrCandidates = libraries;
    if (!libraries.isEmpty())
        m_strLibrary = libraries.first();
}

CDeviceConnection::~CDeviceConnection()
{
    // Closing calls into the driver, so it has to come before the library is unloaded.
    Close();
    if (m_pModule)
        dlclose(m_pModule);
}

// Tries the candidates in order and keeps the first that loads with all its entry points. After a
// failure nothing stays loaded, so the next call tries the whole list again and a driver installed
// meanwhile is picked up.
std::uint32_t CDeviceConnection::BindDriver()
{
    if (m_pModule)
        return S_OK;
    QStringList failures;
    for (const QString& library : m_astrCandidates) {
        if (BindOne(library) == S_OK) {
            m_strLibrary = library;
            if (m_astrCandidates.size() > 1)
                std::fprintf(stderr, "helvor: amplifier driver %s%s\n", qPrintable(library),
                    failures.isEmpty() ? ""
                                       : qPrintable(QStringLiteral(" (%1)").arg(failures.join(QLatin1String("; ")))));
            return S_OK;
        }
        failures << m_strBindError;
    }
    // BindOne overwrites the error for each candidate; joining them keeps the reason for every
    // library, not just the last.
    m_strBindError = failures.join(QLatin1String("; "));
    // Discovery retries every 100 ms: say it once.
    if (!m_bBindFailureLogged) {
        m_bBindFailureLogged = true;
        std::fprintf(stderr, "helvor: no amplifier driver could be loaded: %s\n", qPrintable(m_strBindError));
    }
    return E_FAIL;
}

std::uint32_t CDeviceConnection::BindOne(const QString& library)
{
    // RTLD_NOW makes a library with unresolved symbols fail here, where the next candidate can be
    // tried, instead of at its first call.
    void* module = dlopen(library.toLocal8Bit().constData(), RTLD_NOW | RTLD_LOCAL);
    if (!module) {
        const char* why = dlerror();
        m_strBindError = QString::fromLocal8Bit(why ? why : "cannot load the library");
        return E_FAIL;
    }
    // A library that lacks any entry point is not a driver we can use.
    for (int i = 0; i < 18; ++i) {
        m_apEntries[i] = dlsym(module, kEntryPointNames[i]);
        if (!m_apEntries[i]) {
            m_strBindError = QStringLiteral("%1 lacks %2").arg(library, QLatin1String(kEntryPointNames[i]));
            // Entries found before the missing one point into the library about to be unloaded.
            std::memset(m_apEntries, 0, sizeof m_apEntries);
            dlclose(module);
            return E_FAIL;
        }
    }
    // Optional: a driver without this symbol is accepted, and the pointer stays null, which Open
    // checks before each use.
    m_pfnLastOpenError = reinterpret_cast<PFN_LastOpenError>(dlsym(module, "HelvorDriver_LastOpenError"));
    m_strBindError.clear();
    // Set last, since a non-null module tells the other methods that every entry can be called.
    m_pModule = module;
    return S_OK;
}

FT_HANDLE CDeviceConnection::Handle()
{
    std::lock_guard lock(m_mtxHandle);
    return m_hDevice;
}

int CDeviceConnection::Open(const char* serial)
{
    if (!m_pModule)
        return 0;
    // Held through the whole set-up, driver calls included. That is why TryClose and CancelWait
    // only try the lock: they would otherwise hang behind an open that does not return.
    std::lock_guard lock(m_mtxHandle);
    if (m_bOpen)
        CloseHandleLocked();
    // One byte longer than the copy limit, so a serial that fills all kSerialBytes still ends in a
    // zero.
    char name[kSerialBytes + 1] = {};
    std::strncpy(name, serial, kSerialBytes);
    // Cleared before each attempt, so an earlier failure is not reported as the cause of this one.
    m_nOpenErrno = 0;
    m_strOpenNode.clear();
    // Not overlapped: the calls block, each bounded by the time-outs set below.
    m_hDevice = Entry<PFN_CreateFile>(kCreateFile)(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
        FILE_ATTRIBUTE_NORMAL | FT_OPEN_BY_SERIAL_NUMBER, nullptr);
    if (m_hDevice == InvalidHandle()) {
        if (m_pfnLastOpenError) {
            char node[256] = {};
            m_nOpenErrno = m_pfnLastOpenError(node, sizeof node);
            m_strOpenNode = QString::fromLocal8Bit(node);
        }
        return 0;
    }
    m_strOpenedName = QString::fromLatin1(name);
    // Asked again after a successful open, this time for the node name alone; the serial stays as
    // the name when the driver gives none.
    if (m_pfnLastOpenError) {
        char node[256] = {};
        m_pfnLastOpenError(node, sizeof node);
        if (node[0])
            m_strOpenedName = QString::fromLocal8Bit(node);
    }
    Entry<PFN_SetLatencyTimer>(kSetLatencyTimer)(m_hDevice, kLatencyMs); // best effort: the line works without it

    // In milliseconds, with no per-byte share: a read is bounded by 100 and a write by 200,
    // whatever its length.
    FTTIMEOUTS timeouts {0, 0, 100, 0, 200};
    FTDCB dcb {};
    dcb.DCBlength = sizeof(FTDCB);
    // The chain stops at the first refusal. The current state is read last so that the fields not
    // set below keep the driver's values.
    bool ok = Entry<PFN_SetCommMask>(kSetCommMask)(m_hDevice, EV_RXCHAR)
        && Entry<PFN_SetupComm>(kSetupComm)(m_hDevice, kReadQueueBytes, kWriteQueueBytes)
        && Entry<PFN_PurgeComm>(kPurgeComm)(m_hDevice, PURGE_TXABORT | PURGE_RXABORT | PURGE_TXCLEAR | PURGE_RXCLEAR)
        && Entry<PFN_SetCommTimeouts>(kSetCommTimeouts)(m_hDevice, &timeouts)
        && Entry<PFN_GetCommState>(kGetCommState)(m_hDevice, &dcb);
    if (ok) {
        dcb.BaudRate = kBaudRate;
        dcb.ByteSize = 8;
        dcb.Parity = 0;
        dcb.StopBits = 0;
        dcb.XonLim = 100;
        dcb.XoffLim = 100;
        dcb.XonChar = 0x11;
        dcb.XoffChar = 0x13;
        // Clears the flow-control bits and leaves the others alone: 0x1011 becomes 0x0001 under
        // the mask, then 0x0003 with binary and parity set.
        dcb.fFlags = (dcb.fFlags & ~kDcbFlowMask) | kDcbBinaryParity;
        ok = Entry<PFN_SetCommState>(kSetCommState)(m_hDevice, &dcb)
            && Entry<PFN_EscapeCommFunction>(kEscapeCommFunction)(m_hDevice, SETDTR)
            && Entry<PFN_EscapeCommFunction>(kEscapeCommFunction)(m_hDevice, SETRTS);
    }
    if (!ok) {
        // Closed directly, because m_bOpen is still false here and CloseHandleLocked would return
        // without doing anything.
        Entry<PFN_CloseHandle>(kCloseHandle)(m_hDevice);
        m_hDevice = InvalidHandle();
        return 0;
    }
    m_bOpen = true;
    return 1;
}

// The caller must hold m_mtxHandle. Calling it again is harmless, as m_bOpen is cleared with the
// handle.
void CDeviceConnection::CloseHandleLocked()
{
    if (!m_bOpen)
        return;
    Entry<PFN_CloseHandle>(kCloseHandle)(m_hDevice);
    m_hDevice = InvalidHandle();
    m_bOpen = false;
}

void CDeviceConnection::Close()
{
    std::lock_guard lock(m_mtxHandle);
    CloseHandleLocked();
}

// True means the device is closed, even if it was closed already; false means the lock was taken
// and the caller may try again, as the acquisition stop does every 50 ms.
bool CDeviceConnection::TryClose()
{
    std::unique_lock lock(m_mtxHandle, std::try_to_lock);
    if (!lock.owns_lock())
        return false;
    CloseHandleLocked();
    return true;
}

void CDeviceConnection::CancelWait()
{
    // Never waits behind a driver call that blocks (an Open that does not return).
    std::unique_lock lock(m_mtxHandle, std::try_to_lock);
    // Setting the event mask to zero ends a pending wait with no event, so WaitForData returns
    // false. The mask stays zero on this handle until Open sets it again.
    if (lock.owns_lock() && m_bOpen)
        Entry<PFN_SetCommMask>(kSetCommMask)(m_hDevice, 0);
}

bool CDeviceConnection::FinishPending(OVERLAPPED* record, DWORD* transferred)
{
    const FT_HANDLE handle = Handle();
    const auto deadline = std::chrono::steady_clock::now() + kMaxPendingTime;
    // The last argument makes the driver call itself block, so the deadline is checked only
    // between calls and cannot cut one short.
    for (int wait = 0; wait < kMaxIncompleteWaits && std::chrono::steady_clock::now() < deadline; ++wait) {
        if (Entry<PFN_GetOverlappedResult>(kGetOverlappedResult)(handle, record, transferred, 1))
            return true;
        // Any other error is final, so waiting again would not help.
        if (Entry<PFN_GetLastError>(kGetLastError)(handle) != ERROR_IO_INCOMPLETE)
            break;
    }
    DWORD errors = 0;
    FTCOMSTAT status {};
    Entry<PFN_ClearCommError>(kClearCommError)(handle, &errors, &status);
    return false;
}

int CDeviceConnection::Write(const std::uint8_t* bytes, std::uint32_t length)
{
    if (!m_bOpen)
        return 0;
    const FT_HANDLE handle = Handle();
    m_ovWrite = OVERLAPPED {};
    DWORD written = 0;
    if (Entry<PFN_WriteFile>(kWriteFile)(handle, bytes, length, &written, nullptr))
        return 1;
    if (Entry<PFN_GetLastError>(kGetLastError)(handle) != ERROR_IO_PENDING) {
        DWORD errors = 0;
        FTCOMSTAT status {};
        Entry<PFN_ClearCommError>(kClearCommError)(handle, &errors, &status);
        return 0;
    }
    return FinishPending(&m_ovWrite, &written) ? 1 : 0;
}

// Takes what the driver has queued at this moment, without waiting for more. When closed or with
// an empty queue it returns 0 and leaves the buffer untouched, so callers must go by the returned
// count and not by the buffer's size.
std::uint32_t CDeviceConnection::Read(std::vector<std::uint8_t>& buffer)
{
    if (!m_bOpen)
        return 0;
    const FT_HANDLE handle = Handle();
    DWORD errors = 0;
    FTCOMSTAT status {};
    Entry<PFN_ClearCommError>(kClearCommError)(handle, &errors, &status);
    if (status.cbInQue == 0)
        return 0;
    buffer.assign(status.cbInQue, 0);
    m_ovRead = OVERLAPPED {};
    DWORD count = 0;
    if (Entry<PFN_ReadFile>(kReadFile)(handle, buffer.data(), status.cbInQue, &count, nullptr)) {
        // Never report more bytes than the buffer holds.
        buffer.resize(std::min<DWORD>(count, DWORD(buffer.size())));
        return std::uint32_t(buffer.size());
    }
    if (Entry<PFN_GetLastError>(kGetLastError)(handle) != ERROR_IO_PENDING) {
        Entry<PFN_ClearCommError>(kClearCommError)(handle, &errors, &status);
        buffer.clear();
        return 0;
    }
    // A driver that has left nothing usable in time yields an empty read: the
    // caller treats that as a lost device and rediscovers it.
    if (!FinishPending(&m_ovRead, &count))
        count = 0;
    // Trims to what arrived: with 300 bytes queued and 120 delivered the buffer shrinks to 120,
    // and after a failed wait to 0.
    buffer.resize(std::min<DWORD>(count, DWORD(buffer.size())));
    return std::uint32_t(buffer.size());
}

int CDeviceConnection::GetDeviceInfo(int index, char* description, char* serial)
{
    // A negative index is refused before the cast to DWORD, which would turn -1 into 4294967295.
    if (!m_pModule || index < 0)
        return 0;
    char localDescription[kDescriptionBytes] = {};
    char localSerial[kSerialBytes] = {};
    DWORD count = 0;
    // The driver answers detail queries from a list that must be built first; the count itself is
    // not needed here.
    if (Entry<PFN_CreateDeviceInfoList>(kCreateDeviceInfoList)(&count) != FT_OK)
        return 0;
    DWORD flags = 0, type = 0, id = 0, location = 0;
    FT_HANDLE handle = nullptr;
    if (Entry<PFN_GetDeviceInfoDetail>(kGetDeviceInfoDetail)(
            DWORD(index), &flags, &type, &id, &location, localSerial, localDescription, &handle)
        != FT_OK)
        return 0;
    // A driver that fills every byte leaves no terminator: keep the last one zero.
    localSerial[kSerialBytes - 1] = 0;
    localDescription[kDescriptionBytes - 1] = 0;
    // Copied only on success, so a failure leaves the caller's buffers alone. They must hold
    // kSerialBytes and kDescriptionBytes, as both are copied in full.
    std::memcpy(serial, localSerial, kSerialBytes);
    std::memcpy(description, localDescription, kDescriptionBytes);
    return 1;
}

int CDeviceConnection::CountDevices()
{
    if (!m_pModule)
        return 0;
    DWORD count = 0;
    if (Entry<PFN_CreateDeviceInfoList>(kCreateDeviceInfoList)(&count) != FT_OK)
        return 0;
    return int(count);
}

// Blocks in the driver without holding the mutex, which lets CancelWait or TryClose reach the
// device from another thread. The mask starts at zero, so a call that fails without setting it
// counts as no data.
bool CDeviceConnection::WaitForData()
{
    if (!m_bOpen)
        return false;
    DWORD mask = 0;
    Entry<PFN_WaitCommEvent>(kWaitCommEvent)(Handle(), &mask, nullptr);
    return (mask & EV_RXCHAR) != 0;
}

} // namespace helvor
