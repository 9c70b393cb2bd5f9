#pragma once
// The only route to the amplifier: a D2XX-compatible driver library bound at
// run time, one device opened by serial number, line set to 115200 8N1, bytes
// written and read with the driver's blocking calls, bounded by the line's
// time-outs. Knows nothing of the amplifier's protocol.

#include "device/D2xx.h"

#include <QString>
#include <QStringList>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

namespace helvor {

class CDeviceConnection
{
public:
    static constexpr std::uint32_t S_OK = 0;
    static constexpr std::uint32_t E_FAIL = 0x80004005u;
    static constexpr int kSerialBytes = 16;
    static constexpr int kDescriptionBytes = 64;

    // library: a file name searched the dynamic loader's way, or a path.
    explicit CDeviceConnection(QString library = QStringLiteral("libftd2xx.so"));
    ~CDeviceConnection();
    CDeviceConnection(const CDeviceConnection&) = delete;
    CDeviceConnection& operator=(const CDeviceConnection&) = delete;

    // Takes effect at the next bind; an already bound library stays bound.
    void SetLibrary(const QString& library)
    {
        m_astrCandidates = {library};
        m_strLibrary = library;
    }
    // Libraries tried in order at the next bind; the first that loads is used
    // and the choice is logged once on standard error.
    void SetLibraryCandidates(const QStringList& libraries);
    const QString& Library() const { return m_strLibrary; }
    const QStringList& LibraryCandidates() const { return m_astrCandidates; }

    // S_OK when a library is loaded and exports all 18 entry points; binds once per run.
    std::uint32_t BindDriver();
    bool IsBound() const { return m_pModule != nullptr; }
    // Why the last bind failed (loader message or the missing entry point).
    const QString& BindError() const { return m_strBindError; }

    // serial: at most 16 bytes, zero-terminated. 1 when open and configured.
    int Open(const char* serial);
    void Close();
    int Write(const std::uint8_t* bytes, std::uint32_t length);
    // Replaces the caller's buffer with exactly the bytes waiting; 0 leaves it unchanged.
    std::uint32_t Read(std::vector<std::uint8_t>& buffer);
    // description: 64 bytes, serial: 16 bytes, zero-filled beyond the text.
    int GetDeviceInfo(int index, char* description, char* serial);
    int CountDevices();
    // Blocks until the driver reports an event; true when bytes arrived.
    bool WaitForData();
    // From another thread: makes a pending WaitForData return (event mask 0), so
    // that a stop request never waits for a silent device.
    void CancelWait();
    // Close from another thread without waiting: false (nothing done) while a
    // driver call that holds the handle, such as Open, has not returned.
    bool TryClose();

    // Why the last Open failed, when the driver can say (our own libraries can):
    // errno of opening the device node (EACCES: no permission) and the node.
    int LastOpenErrno() const { return m_nOpenErrno; }
    const QString& LastOpenNode() const { return m_strOpenNode; }
    // The device the last successful Open opened: its node when the driver
    // says, else its serial number.
    const QString& OpenedName() const { return m_strOpenedName; }

    bool IsOpen() const { return m_bOpen.load(); }

private:
    template <typename Fn> Fn Entry(int index) const { return reinterpret_cast<Fn>(m_apEntries[index]); }
    void CloseHandleLocked();
    d2xx::FT_HANDLE Handle();
    std::uint32_t BindOne(const QString& library);
    // Waits out an operation the driver left pending, within a bound; true when it completed.
    bool FinishPending(d2xx::OVERLAPPED* record, d2xx::DWORD* transferred);

    QString m_strLibrary;
    QStringList m_astrCandidates;
    QString m_strBindError;
    bool m_bBindFailureLogged = false;
    int m_nOpenErrno = 0;
    QString m_strOpenNode;
    QString m_strOpenedName;
    using PFN_LastOpenError = int (*)(char* node, d2xx::DWORD size);
    PFN_LastOpenError m_pfnLastOpenError = nullptr; // optional export
    d2xx::FT_HANDLE m_hDevice;
    std::atomic<bool> m_bOpen {false}; // read by the user-interface thread at hand-over
    std::mutex m_mtxHandle; // Close and CancelWait may come from another thread
    d2xx::OVERLAPPED m_ovRead {};
    d2xx::OVERLAPPED m_ovWrite {};
    void* m_pModule = nullptr;
    void* m_apEntries[18] = {};
};

} // namespace helvor
