#pragma once
// The simulated amplifier behind a pseudo-terminal, as the kernel's USB-serial
// driver would show a real one: a fake sysfs tree lists the port with the
// amplifier's USB product and serial strings, a device folder holds
// ttyUSB0 -> /dev/pts/N, and a bridge thread passes what the program writes to
// the simulated amplifier and the amplifier's byte stream back to the master
// side. Point libhelvor-serial.so at it with HELVOR_SYSFS_ROOT and
// HELVOR_DEV_ROOT (set by the constructor for this process).
//
// What a pseudo-terminal cannot do like a real port: it has no modem lines
// (DTR/RTS requests are refused by the kernel; the driver keeps their state
// itself, as a real port would report it) and no latency timer of its own (the
// fake sysfs attribute is a plain file).

#include "device/DeviceConnection.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <thread>
#include <unistd.h>

namespace helvor::test {

class PtyAmplifier
{
public:
    PtyAmplifier(const QString& simLibrary, QString product = QStringLiteral("KQV11 simulated ECG amplifier"),
        QString serial = QStringLiteral("HVSIM001"))
        : m_sim(simLibrary)
        , m_strProduct(std::move(product))
        , m_strSerial(std::move(serial))
    {
        m_strSysfs = m_root.filePath(QStringLiteral("sys"));
        m_strDev = m_root.filePath(QStringLiteral("dev"));
        QDir().mkpath(m_strDev);
        QDir().mkpath(PortDir());
        QDir().mkpath(m_strSysfs + QStringLiteral("/bus/usb-serial/devices"));
        Write(UsbDir() + QStringLiteral("/idVendor"), "0403\n");
        Write(UsbDir() + QStringLiteral("/idProduct"), "6001\n");
        Write(UsbDir() + QStringLiteral("/product"), m_strProduct.toUtf8() + '\n');
        Write(UsbDir() + QStringLiteral("/serial"), m_strSerial.toUtf8() + '\n');
        Write(PortDir() + QStringLiteral("/latency_timer"), "16\n");
        qputenv("HELVOR_SYSFS_ROOT", m_strSysfs.toLocal8Bit());
        qputenv("HELVOR_DEV_ROOT", m_strDev.toLocal8Bit());
        m_sim.BindDriver();
        Plug();
    }

    ~PtyAmplifier() { Unplug(); }
    PtyAmplifier(const PtyAmplifier&) = delete;
    PtyAmplifier& operator=(const PtyAmplifier&) = delete;

    bool IsValid() const { return m_nMaster >= 0 && m_sim.BindError().isEmpty(); }
    QString SysfsRoot() const { return m_strSysfs; }
    QString DevRoot() const { return m_strDev; }
    QString SlaveName() const { return m_strSlave; }
    QString LatencyTimer() const
    {
        QFile f(PortDir() + QStringLiteral("/latency_timer"));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()).trimmed() : QString();
    }
    // What the program wrote to the amplifier so far.
    std::size_t BytesFromHost() const { return m_nFromHost; }
    std::size_t BytesToHost() const { return m_nToHost; }

    // A new pseudo-terminal appears in the device list, as when the amplifier is plugged in.
    void Plug()
    {
        if (m_nMaster >= 0)
            return;
        m_nMaster = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (m_nMaster < 0 || ::grantpt(m_nMaster) != 0 || ::unlockpt(m_nMaster) != 0)
            return;
        m_strSlave = QString::fromLocal8Bit(::ptsname(m_nMaster));
        const QString node = m_strDev + QStringLiteral("/ttyUSB0");
        QFile::remove(node);
        QFile::link(m_strSlave, node);
        QFile::link(QStringLiteral("../../../devices/pci0000:00/usb1/1-1/1-1:1.0/ttyUSB0"), LinkPath());
        m_bStop = false;
        m_thread = std::thread([this] { Bridge(); });
    }

    // The port leaves the list and the master closes: the open port hangs up.
    void Unplug()
    {
        if (m_nMaster < 0)
            return;
        QFile::remove(LinkPath());
        m_bStop = true;
        if (m_thread.joinable())
            m_thread.join();
        m_sim.Close();
        ::close(m_nMaster);
        m_nMaster = -1;
    }

private:
    QString UsbDir() const { return m_strSysfs + QStringLiteral("/devices/pci0000:00/usb1/1-1"); }
    QString PortDir() const { return UsbDir() + QStringLiteral("/1-1:1.0/ttyUSB0"); }
    QString LinkPath() const { return m_strSysfs + QStringLiteral("/bus/usb-serial/devices/ttyUSB0"); }
    static void Write(const QString& path, const QByteArray& text)
    {
        QFile f(path);
        if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            f.write(text);
    }

    void SendToHost(const std::vector<std::uint8_t>& bytes)
    {
        std::size_t done = 0;
        while (done < bytes.size() && !m_bStop) {
            const ssize_t n = ::write(m_nMaster, bytes.data() + done, bytes.size() - done);
            if (n > 0) {
                done += std::size_t(n);
                m_nToHost += std::size_t(n);
                continue;
            }
            if (n < 0 && errno != EAGAIN && errno != EINTR)
                return;
            pollfd p {m_nMaster, POLLOUT, 0};
            ::poll(&p, 1, 5);
        }
    }

    // Host to amplifier and back, every 2 ms. The simulated amplifier is opened
    // when the program first writes (its start-up commands) and closed when the
    // program closes the port, so each session starts the stream afresh.
    void Bridge()
    {
        bool hostSeen = false;
        std::uint8_t buffer[512];
        std::vector<std::uint8_t> received;
        while (!m_bStop) {
            const ssize_t n = ::read(m_nMaster, buffer, sizeof buffer);
            if (n > 0) {
                if (!m_sim.IsOpen() && m_sim.BindDriver() == CDeviceConnection::S_OK)
                    m_sim.Open(m_strSerial.toLatin1().constData());
                hostSeen = true;
                m_nFromHost += std::size_t(n);
                m_sim.Write(buffer, std::uint32_t(n));
            } else if (n < 0 && errno == EIO && hostSeen) {
                hostSeen = false; // the program closed the port
                m_sim.Close();
            }
            if (m_sim.IsOpen() && m_sim.Read(received) > 0)
                SendToHost(received);
            ::usleep(2000);
        }
    }

    QTemporaryDir m_root;
    CDeviceConnection m_sim;
    QString m_strProduct;
    QString m_strSerial;
    QString m_strSysfs;
    QString m_strDev;
    QString m_strSlave;
    int m_nMaster = -1;
    std::atomic<bool> m_bStop {false};
    std::atomic<std::size_t> m_nFromHost {0};
    std::atomic<std::size_t> m_nToHost {0};
    std::thread m_thread;
};

} // namespace helvor::test
