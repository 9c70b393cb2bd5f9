#pragma once
// Our own declarations of the D2XX driver functions the amplifier link uses,
// written from their documented signatures. Both the link (which binds them at
// run time) and the simulated amplifier (which exports them) include this file.

#include <cstdint>

namespace helvor::d2xx {

using DWORD = std::uint32_t;
using WORD = std::uint16_t;
using BOOL = int;
using UCHAR = unsigned char;
using FT_STATUS = std::uint32_t;
using FT_HANDLE = void*;

constexpr FT_STATUS FT_OK = 0;
constexpr FT_STATUS FT_DEVICE_NOT_FOUND = 2;
constexpr FT_STATUS FT_DEVICE_LIST_NOT_READY = 17; // the list was never built

// All bits set: what FT_W32_CreateFile returns on failure.
inline FT_HANDLE InvalidHandle()
{
    return reinterpret_cast<FT_HANDLE>(~std::uintptr_t(0));
}

constexpr DWORD GENERIC_READ = 0x80000000u;
constexpr DWORD GENERIC_WRITE = 0x40000000u;
constexpr DWORD OPEN_EXISTING = 3;
constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x00000080u;
constexpr DWORD FILE_FLAG_OVERLAPPED = 0x40000000u;
constexpr DWORD FT_OPEN_BY_SERIAL_NUMBER = 0x00000001u;

constexpr DWORD EV_RXCHAR = 0x0001;
constexpr DWORD PURGE_TXABORT = 0x01;
constexpr DWORD PURGE_RXABORT = 0x02;
constexpr DWORD PURGE_TXCLEAR = 0x04;
constexpr DWORD PURGE_RXCLEAR = 0x08;
constexpr DWORD SETRTS = 3;
constexpr DWORD SETDTR = 5;
constexpr DWORD ERROR_IO_INCOMPLETE = 996;
constexpr DWORD ERROR_IO_PENDING = 997;
constexpr DWORD ERROR_DEVICE_NOT_CONNECTED = 1167;

// Device-control record: 28 bytes, the flags packed into one 32-bit word.
struct FTDCB
{
    DWORD DCBlength;
    DWORD BaudRate;
    DWORD fFlags; // fBinary bit 0, fParity bit 1, flow-control bits 2..13, ...
    WORD wReserved;
    WORD XonLim;
    WORD XoffLim;
    std::uint8_t ByteSize;
    std::uint8_t Parity;
    std::uint8_t StopBits;
    char XonChar;
    char XoffChar;
    char ErrorChar;
    char EofChar;
    char EvtChar;
    WORD wReserved1;
};
static_assert(sizeof(FTDCB) == 28, "the driver expects a 28-byte device-control record");

// fBinary | fParity, and the mask of CTS/DSR flow, DTR control, DSR sensitivity
// exempt, XON/XOFF both ways and RTS control that the link clears.
constexpr DWORD kDcbBinaryParity = 0x0003;
constexpr DWORD kDcbFlowMask = 0x333C;

struct FTTIMEOUTS
{
    DWORD ReadIntervalTimeout;
    DWORD ReadTotalTimeoutMultiplier;
    DWORD ReadTotalTimeoutConstant;
    DWORD WriteTotalTimeoutMultiplier;
    DWORD WriteTotalTimeoutConstant;
};

struct FTCOMSTAT
{
    DWORD fFlags; // CTS/DSR/RLSD holds, XOFF states, EOF, TX immediate
    DWORD cbInQue;
    DWORD cbOutQue;
};

struct OVERLAPPED
{
    std::uintptr_t Internal;
    std::uintptr_t InternalHigh;
    DWORD Offset;
    DWORD OffsetHigh;
    void* hEvent;
};

// The 18 entry points, in the order the link looks them up.
using PFN_CreateFile = FT_HANDLE (*)(
    const char* name, DWORD access, DWORD share, void* security, DWORD create, DWORD attrsAndFlags, void* templateFile);
using PFN_CloseHandle = BOOL (*)(FT_HANDLE);
using PFN_SetLatencyTimer = FT_STATUS (*)(FT_HANDLE, UCHAR milliseconds);
using PFN_SetupComm = BOOL (*)(FT_HANDLE, DWORD readQueue, DWORD writeQueue);
using PFN_SetCommMask = BOOL (*)(FT_HANDLE, DWORD mask);
using PFN_PurgeComm = BOOL (*)(FT_HANDLE, DWORD flags);
using PFN_SetCommTimeouts = BOOL (*)(FT_HANDLE, FTTIMEOUTS*);
using PFN_GetCommState = BOOL (*)(FT_HANDLE, FTDCB*);
using PFN_SetCommState = BOOL (*)(FT_HANDLE, FTDCB*);
using PFN_EscapeCommFunction = BOOL (*)(FT_HANDLE, DWORD function);
using PFN_WriteFile = BOOL (*)(FT_HANDLE, const void* buffer, DWORD count, DWORD* written, OVERLAPPED*);
using PFN_GetLastError = DWORD (*)(FT_HANDLE);
using PFN_GetOverlappedResult = BOOL (*)(FT_HANDLE, OVERLAPPED*, DWORD* transferred, BOOL wait);
using PFN_CreateDeviceInfoList = FT_STATUS (*)(DWORD* count);
using PFN_ClearCommError = BOOL (*)(FT_HANDLE, DWORD* errors, FTCOMSTAT*);
using PFN_GetDeviceInfoDetail = FT_STATUS (*)(DWORD index, DWORD* flags, DWORD* type, DWORD* id, DWORD* location,
    void* serial, void* description, FT_HANDLE* handle);
using PFN_ReadFile = BOOL (*)(FT_HANDLE, void* buffer, DWORD count, DWORD* read, OVERLAPPED*);
using PFN_WaitCommEvent = BOOL (*)(FT_HANDLE, DWORD* mask, OVERLAPPED*);

constexpr const char* kEntryPointNames[18] = {"FT_W32_CreateFile", "FT_W32_CloseHandle", "FT_SetLatencyTimer",
    "FT_W32_SetupComm", "FT_W32_SetCommMask", "FT_W32_PurgeComm", "FT_W32_SetCommTimeouts", "FT_W32_GetCommState",
    "FT_W32_SetCommState", "FT_W32_EscapeCommFunction", "FT_W32_WriteFile", "FT_W32_GetLastError",
    "FT_W32_GetOverlappedResult", "FT_CreateDeviceInfoList", "FT_W32_ClearCommError", "FT_GetDeviceInfoDetail",
    "FT_W32_ReadFile", "FT_W32_WaitCommEvent"};

} // namespace helvor::d2xx
