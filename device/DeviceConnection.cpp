#include "device/DeviceConnection.h"

#include <algorithm>
#include <cstring>
#include <dlfcn.h>

namespace helvor {

using namespace d2xx;

namespace {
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
} // namespace

CDeviceConnection::CDeviceConnection(QString library)
    : m_strLibrary(std::move(library))
    , m_hDevice(InvalidHandle())
{
}

CDeviceConnection::~CDeviceConnection()
{
    Close();
    if (m_pModule)
        dlclose(m_pModule);
}

std::uint32_t CDeviceConnection::BindDriver()
{
    if (m_pModule)
        return S_OK;
    void* module = dlopen(m_strLibrary.toLocal8Bit().constData(), RTLD_NOW | RTLD_LOCAL);
    if (!module) {
        const char* why = dlerror();
        m_strBindError = QString::fromLocal8Bit(why ? why : "cannot load the library");
        return E_FAIL;
    }
    // A library that lacks any entry point is not a driver we can use.
    for (int i = 0; i < 18; ++i) {
        m_apEntries[i] = dlsym(module, kEntryPointNames[i]);
        if (!m_apEntries[i]) {
            m_strBindError = QStringLiteral("%1 lacks %2").arg(m_strLibrary, QLatin1String(kEntryPointNames[i]));
            std::memset(m_apEntries, 0, sizeof m_apEntries);
            dlclose(module);
            return E_FAIL;
        }
    }
    m_strBindError.clear();
    m_pModule = module;
    return S_OK;
}

int CDeviceConnection::Open(const char* serial)
{
    if (!m_bReady || !m_pModule)
        return 0;
    std::lock_guard lock(m_mtxHandle);
    if (m_bOpen)
        CloseHandleLocked();
    char name[kSerialBytes + 1] = {};
    std::strncpy(name, serial, kSerialBytes);
    m_hDevice = Entry<PFN_CreateFile>(kCreateFile)(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
        FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OVERLAPPED | FT_OPEN_BY_SERIAL_NUMBER, nullptr);
    if (m_hDevice == InvalidHandle())
        return 0;
    Entry<PFN_SetLatencyTimer>(kSetLatencyTimer)(m_hDevice, kLatencyMs); // best effort: the line works without it

    FTTIMEOUTS timeouts {0, 0, 100, 0, 200};
    FTDCB dcb {};
    dcb.DCBlength = sizeof(FTDCB);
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
        dcb.fFlags = (dcb.fFlags & ~kDcbFlowMask) | kDcbBinaryParity;
        ok = Entry<PFN_SetCommState>(kSetCommState)(m_hDevice, &dcb)
            && Entry<PFN_EscapeCommFunction>(kEscapeCommFunction)(m_hDevice, SETDTR)
            && Entry<PFN_EscapeCommFunction>(kEscapeCommFunction)(m_hDevice, SETRTS);
    }
    if (!ok) {
        Entry<PFN_CloseHandle>(kCloseHandle)(m_hDevice);
        m_hDevice = InvalidHandle();
        return 0;
    }
    m_bOpen = true;
    return 1;
}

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

void CDeviceConnection::CancelWait()
{
    std::lock_guard lock(m_mtxHandle);
    if (m_bOpen)
        Entry<PFN_SetCommMask>(kSetCommMask)(m_hDevice, 0);
}

int CDeviceConnection::Write(const std::uint8_t* bytes, std::uint32_t length)
{
    if (!m_bOpen)
        return 0;
    m_ovWrite = OVERLAPPED {};
    DWORD written = 0;
    if (Entry<PFN_WriteFile>(kWriteFile)(m_hDevice, bytes, length, &written, &m_ovWrite))
        return 1;
    DWORD errors = 0;
    FTCOMSTAT status {};
    if (Entry<PFN_GetLastError>(kGetLastError)(m_hDevice) != ERROR_IO_PENDING) {
        Entry<PFN_ClearCommError>(kClearCommError)(m_hDevice, &errors, &status);
        return 0;
    }
    for (;;) {
        if (Entry<PFN_GetOverlappedResult>(kGetOverlappedResult)(m_hDevice, &m_ovWrite, &written, 1))
            return 1;
        if (Entry<PFN_GetLastError>(kGetLastError)(m_hDevice) != ERROR_IO_INCOMPLETE) {
            Entry<PFN_ClearCommError>(kClearCommError)(m_hDevice, &errors, &status);
            return 0;
        }
    }
}

std::uint32_t CDeviceConnection::Read(std::vector<std::uint8_t>& buffer)
{
    if (!m_bOpen)
        return 0;
    DWORD errors = 0;
    FTCOMSTAT status {};
    Entry<PFN_ClearCommError>(kClearCommError)(m_hDevice, &errors, &status);
    if (status.cbInQue == 0)
        return 0;
    buffer.assign(status.cbInQue, 0);
    m_ovRead = OVERLAPPED {};
    DWORD count = 0;
    if (Entry<PFN_ReadFile>(kReadFile)(m_hDevice, buffer.data(), status.cbInQue, &count, &m_ovRead)) {
        buffer.resize(count);
        return count;
    }
    if (Entry<PFN_GetLastError>(kGetLastError)(m_hDevice) != ERROR_IO_PENDING) {
        Entry<PFN_ClearCommError>(kClearCommError)(m_hDevice, &errors, &status);
        buffer.clear();
        return 0;
    }
    for (;;) {
        const bool done = Entry<PFN_GetOverlappedResult>(kGetOverlappedResult)(m_hDevice, &m_ovRead, &count, 1);
        if (done || Entry<PFN_GetLastError>(kGetLastError)(m_hDevice) != ERROR_IO_INCOMPLETE) {
            if (!done)
                Entry<PFN_ClearCommError>(kClearCommError)(m_hDevice, &errors, &status);
            // Never report more bytes than the buffer holds.
            count = std::min<DWORD>(count, DWORD(buffer.size()));
            buffer.resize(count);
            return count;
        }
    }
}

int CDeviceConnection::GetDeviceInfo(int index, char* description, char* serial)
{
    if (!m_pModule || index < 0)
        return 0;
    char localDescription[kDescriptionBytes] = {};
    char localSerial[kSerialBytes] = {};
    DWORD count = 0;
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

bool CDeviceConnection::WaitForData()
{
    if (!m_bOpen)
        return false;
    DWORD mask = 0;
    Entry<PFN_WaitCommEvent>(kWaitCommEvent)(m_hDevice, &mask, nullptr);
    return (mask & EV_RXCHAR) != 0;
}

} // namespace helvor
