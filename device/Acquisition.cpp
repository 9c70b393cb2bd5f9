#include "device/Acquisition.h"

#include <QMetaObject>
#include <chrono>
#include <ctime>

namespace helvor {

namespace {
// How long a stop request waits before it nudges a driver wait again.
constexpr auto kCancelRetry = std::chrono::milliseconds(50);
} // namespace

CAcquisition::CAcquisition(const QString& driverLibrary, const DeviceKeys* keys, QObject* parent)
    : QObject(parent)
    , m_devConnection(driverLibrary)
{
    m_devStream.SetConnection(&m_devConnection);
    if (keys)
        m_devStream.SetKeys(*keys);
    m_timer.setSingleShot(true);
    m_timer.setInterval(kDiscoveryDelayMs);
    connect(&m_timer, &QTimer::timeout, this, &CAcquisition::OnDiscoveryTimer);
}

CAcquisition::~CAcquisition()
{
    Shutdown();
}

void CAcquisition::Start()
{
    {
        std::lock_guard lock(m_mtx);
        m_bStopping = false;
    }
    if (!m_thread.joinable())
        m_timer.start();
}

bool CAcquisition::IsThreadRunning() const
{
    std::lock_guard lock(m_mtx);
    return !m_bThreadEnded;
}

double CAcquisition::ThreadCpuSeconds() const
{
    std::lock_guard lock(m_mtx);
    return m_fThreadCpuSeconds;
}

void CAcquisition::OnDiscoveryTimer()
{
    {
        std::lock_guard lock(m_mtx);
        if (m_bStopping)
            return;
    }
    // At most one thread: a previous one has ended before a new one starts.
    if (m_thread.joinable())
        EndThread();
    {
        std::lock_guard lock(m_mtx);
        m_bThreadEnded = false;
        m_bAnswered = true;
    }
    m_thread = std::thread(&CAcquisition::ThreadMain, this);
}

void CAcquisition::ThreadMain()
{
    auto stopping = [this] {
        std::lock_guard lock(m_mtx);
        return m_bStopping;
    };
    m_devStream.SetRunning(true);
    if (!m_devStream.Discover()) {
        Send(kDeviceLost);
    } else if (!stopping()) {
        m_devStream.SetCommandParameter(CDeviceStream::kCommandParameter);
        if (m_devStream.Connection())
            m_devStream.SendCommandB1();
        m_devStream.SendCommand1B();
        while (m_devStream.IsRunning() && !stopping()) {
            if (!m_devStream.Receive()) {
                if (!Send(kDeviceLost))
                    break;
            } else if (m_devStream.DecodePackets() != 0) {
                if (!Send(kSamplesReady))
                    break;
            }
        }
        // Told to stop by shutdown, the thread leaves the stream to its owner.
        if (!stopping())
            m_devStream.Shutdown();
    }
    timespec cpu {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu);
    std::lock_guard lock(m_mtx);
    m_fThreadCpuSeconds += double(cpu.tv_sec) + double(cpu.tv_nsec) * 1e-9;
    m_bThreadEnded = true;
    m_cv.notify_all();
}

bool CAcquisition::Send(int message)
{
    std::unique_lock lock(m_mtx);
    if (m_bStopping)
        return false;
    const std::uint64_t ticket = ++m_nTicket;
    m_bAnswered = false;
    QMetaObject::invokeMethod(
        this, [this, ticket, message] { Deliver(ticket, message); }, Qt::QueuedConnection);
    m_cv.wait(lock, [&] { return m_bAnswered || m_bStopping; });
    return !m_bStopping;
}

void CAcquisition::Deliver(std::uint64_t ticket, int message)
{
    {
        std::lock_guard lock(m_mtx);
        // A call left over from a stopped thread is not handled.
        if (m_bStopping || m_bAnswered || ticket != m_nTicket)
            return;
    }
    if (message == kSamplesReady) {
        if (m_handlers.samplesReady)
            m_handlers.samplesReady(m_devStream.Samples(), m_devStream.SampleCount());
        std::lock_guard lock(m_mtx);
        if (ticket == m_nTicket)
            m_bAnswered = true;
        m_cv.notify_all();
    } else {
        OnDeviceLost();
    }
}

void CAcquisition::ReleasePendingSend()
{
    std::lock_guard lock(m_mtx);
    m_bAnswered = true;
    m_cv.notify_all();
}

void CAcquisition::EndThread()
{
    if (!m_thread.joinable())
        return;
    // The thread may sit in a driver wait on a silent device: nudge it until it ends.
    std::unique_lock lock(m_mtx);
    while (!m_bThreadEnded) {
        lock.unlock();
        m_devConnection.CancelWait();
        lock.lock();
        m_cv.wait_for(lock, kCancelRetry, [this] { return m_bThreadEnded; });
    }
    lock.unlock();
    m_thread.join();
}

void CAcquisition::OnDeviceLost()
{
    // The thread is parked in its send: stop it, let the send return, then join it.
    m_devStream.SetRunning(false);
    ReleasePendingSend();
    EndThread();
    if (m_devConnection.IsOpen())
        m_devConnection.Close();
    if (m_handlers.isMeasuring && m_handlers.abandonMeasurement && m_handlers.isMeasuring())
        m_handlers.abandonMeasurement();
    if (m_handlers.deviceLost)
        m_handlers.deviceLost();
    bool stopping;
    {
        std::lock_guard lock(m_mtx);
        stopping = m_bStopping;
    }
    if (!stopping)
        m_timer.start();
}

void CAcquisition::Shutdown()
{
    m_timer.stop();
    {
        std::lock_guard lock(m_mtx);
        m_bStopping = true;
        m_cv.notify_all();
    }
    m_devStream.SetRunning(false);
    EndThread();
    if (m_devConnection.IsOpen())
        m_devConnection.Close();
}

} // namespace helvor
