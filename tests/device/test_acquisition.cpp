// The acquisition thread end to end with the simulated amplifier: discovery
// every 100 ms, samples soon after plugging in, one 1625 per loss, and starts
// and stops that never hang.

#include "SimAmpFixture.h"
#include "common/Settings.h"
#include "device/Acquisition.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <functional>
#include <grp.h>
#include <sys/stat.h>
#include <system_error>

namespace helvor {
namespace {

using test::SimAmpLibrary;

class Acquisition : public test::SimAmpTest
{
protected:
    void SetUp() override
    {
        SimAmpTest::SetUp();
        const auto loaded = LoadDeviceKeys(Settings(s_strSuite, QStringLiteral(HELVOR_BIN_DIR "/helvor-defaults.ini")));
        ASSERT_TRUE(loaded);
        keys = *loaded;
    }

    // Runs the event loop until done() holds or the time is up; true when done.
    static bool RunUntil(const std::function<bool()>& done, int timeoutMs)
    {
        QElapsedTimer clock;
        clock.start();
        while (!done()) {
            if (clock.elapsed() > timeoutMs)
                return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        return true;
    }

    // Counts what the view would see.
    struct View
    {
        int samplesMessages = 0;
        std::size_t samples = 0;
        int lostMessages = 0;
        int lostAfterSamples = 0; // 1625s that ended a stream which delivered samples
        bool streamed = false;
        bool measuring = false;
        int abandoned = 0;
        std::vector<std::uint16_t> last;
        std::vector<std::pair<CAcquisition::Notice, QStringList>> notices;

        CAcquisition::Handlers Handlers()
        {
            CAcquisition::Handlers h;
            h.samplesReady = [this](std::uint16_t* s, std::size_t n) {
                ++samplesMessages;
                samples += n;
                streamed = true;
                last.assign(s, s + n);
                for (std::size_t k = 0; k < n; ++k)
                    s[k] = std::uint16_t(4095 - s[k]); // the view may rewrite in place
            };
            h.deviceLost = [this] {
                ++lostMessages;
                lostAfterSamples += streamed ? 1 : 0;
                streamed = false;
            };
            h.isMeasuring = [this] { return measuring; };
            h.abandonMeasurement = [this] {
                ++abandoned;
                measuring = false;
            };
            h.notice = [this](CAcquisition::Notice n, const QStringList& args) { notices.emplace_back(n, args); };
            return h;
        }
    };

    DeviceKeys keys;
};

TEST_F(Acquisition, HotPlugCycle)
{
    Configure({{QStringLiteral("plugged"), QStringLiteral("0")}});
    View view;
    CAcquisition acq(SimAmpLibrary(), &keys);
    acq.SetHandlers(view.Handlers());
    acq.Start();

    // No amplifier: one 1625 per discovery, about every 100 ms, and nothing else.
    ASSERT_TRUE(RunUntil([&] { return view.lostMessages >= 3; }, 3000));
    EXPECT_EQ(view.samplesMessages, 0);
    EXPECT_EQ(view.abandoned, 0);

    // Plugging in: samples arrive without any action, soon.
    Configure({});
    QElapsedTimer sincePlug;
    sincePlug.start();
    ASSERT_TRUE(RunUntil([&] { return view.samplesMessages > 0; }, 3000));
    const qint64 firstSamplesMs = sincePlug.elapsed();
    std::printf("first samples %lld ms after plugging in\n", (long long)firstSamplesMs);
    EXPECT_LT(firstSamplesMs, 1000); // about 100 ms; generous for loaded machines
    const int lostBefore = view.lostMessages;

    // A second of streaming: about 1000 samples of an ECG around mid-scale.
    ASSERT_TRUE(RunUntil([&] { return view.samples >= 1000; }, 3000));
    EXPECT_EQ(view.lostMessages, lostBefore);
    ASSERT_FALSE(view.last.empty());

    // Pulling it out during a measurement: exactly one 1625 ends the stream,
    // the measurement is abandoned and discovery goes on.
    view.measuring = true;
    Configure({{QStringLiteral("plugged"), QStringLiteral("0")}});
    ASSERT_TRUE(RunUntil([&] { return view.lostAfterSamples == 1; }, 3000));
    EXPECT_EQ(view.abandoned, 1);
    EXPECT_FALSE(acq.Connection().IsOpen());
    const int lostAtUnplug = view.lostMessages;
    ASSERT_TRUE(RunUntil([&] { return view.lostMessages >= lostAtUnplug + 2; }, 3000)) << "rediscovery resumes";
    EXPECT_EQ(view.lostAfterSamples, 1);

    // Plugged in again: samples come back.
    const std::size_t samplesBefore = view.samples;
    Configure({});
    ASSERT_TRUE(RunUntil([&] { return view.samples > samplesBefore + 200; }, 3000));
    EXPECT_EQ(view.abandoned, 1);

    acq.Shutdown();
    EXPECT_FALSE(acq.IsThreadRunning());
    EXPECT_FALSE(acq.Connection().IsOpen());
    EXPECT_FALSE(acq.IsDiscoveryArmed());
}

TEST_F(Acquisition, NoKeysMeansNoDevice)
{
    View view;
    CAcquisition acq(SimAmpLibrary(), nullptr);
    acq.SetHandlers(view.Handlers());
    acq.Start();
    ASSERT_TRUE(RunUntil([&] { return view.lostMessages >= 2; }, 3000));
    EXPECT_EQ(view.samplesMessages, 0);
}

// Stops at every stage: timer armed, thread discovering, streaming, inside the
// 1624 handler, and in a driver wait on a nearly silent device.
TEST_F(Acquisition, HundredStartsAndStopsWhileStreamingNeverHang)
{
    Configure({{QStringLiteral("pace"), QStringLiteral("4")}});
    QElapsedTimer total;
    total.start();
    for (int run = 0; run < 100; ++run) {
        View view;
        auto acq = std::make_unique<CAcquisition>(SimAmpLibrary(), &keys);
        CAcquisition* raw = acq.get();
        auto handlers = view.Handlers();
        if (run % 10 == 3) // the program closes while a 1624 is being handled
            handlers.samplesReady = [&view, raw](std::uint16_t*, std::size_t) {
                ++view.samplesMessages;
                raw->Shutdown();
            };
        acq->SetHandlers(handlers);
        acq->Start();
        switch (run % 5) {
        case 0:
            break; // stop with the timer armed
        case 1:
            ASSERT_TRUE(RunUntil([&] { return acq->IsThreadRunning() || view.samplesMessages > 0; }, 3000));
            break;
        default:
            ASSERT_TRUE(RunUntil([&] { return view.samplesMessages > 0; }, 3000)) << "run " << run;
            break;
        }
        acq.reset(); // the destructor shuts down
        EXPECT_EQ(test::SimAmpOpenHandles(), 0) << "run " << run;
    }
    std::printf("100 starts and stops in %lld ms\n", (long long)total.elapsed());

    // A device that has sent nothing yet: the stop must not wait for its data.
    Configure({{QStringLiteral("pace"), QStringLiteral("0.01")}});
    View view;
    CAcquisition acq(SimAmpLibrary(), &keys);
    acq.SetHandlers(view.Handlers());
    acq.Start();
    ASSERT_TRUE(RunUntil([&] { return acq.Connection().IsOpen(); }, 3000));
    QElapsedTimer stop;
    stop.start();
    acq.Shutdown();
    EXPECT_LT(stop.elapsed(), 2000);
    EXPECT_FALSE(acq.Connection().IsOpen());
}

// A driver that misbehaves never holds the program up: every stop ends within a
// second, and a driver that keeps an operation pending costs a rediscovery.
TEST_F(Acquisition, MisbehavingDriverNeverHangsTheStop)
{
    struct Case
    {
        const char* what;
        KeyValues amp;
        bool streams; // samples arrive before the stop
    };
    const Case cases[] = {
        {"ignores the cancel, device silent",
            {{QStringLiteral("ignore_cancel"), QStringLiteral("1")}, {QStringLiteral("pace"), QStringLiteral("0.01")}},
            false},
        {"ignores the cancel while streaming", {{QStringLiteral("ignore_cancel"), QStringLiteral("1")}}, true},
        {"reads stay pending", {{QStringLiteral("stay_pending"), QStringLiteral("read")}}, false},
        {"writes stay pending", {{QStringLiteral("stay_pending"), QStringLiteral("write")}}, false},
    };
    for (const Case& c : cases) {
        Configure(c.amp);
        View view;
        CAcquisition acq(SimAmpLibrary(), &keys);
        acq.SetHandlers(view.Handlers());
        acq.Start();
        ASSERT_TRUE(RunUntil([&] { return acq.Connection().IsOpen(); }, 3000)) << c.what;
        if (c.streams) {
            ASSERT_TRUE(RunUntil([&] { return view.samplesMessages > 0; }, 3000)) << c.what;
        }
        // Let the thread settle into its wait (or its pending operation).
        RunUntil([] { return false; }, 300);
        QElapsedTimer stop;
        stop.start();
        acq.Shutdown();
        const qint64 stopMs = stop.elapsed();
        std::printf("%s: stop took %lld ms\n", c.what, (long long)stopMs);
        EXPECT_LT(stopMs, 1000) << c.what;
        EXPECT_FALSE(acq.IsThreadRunning()) << c.what;
        EXPECT_FALSE(acq.Connection().IsOpen()) << c.what;
        EXPECT_EQ(test::SimAmpOpenHandles(), 0) << c.what;
        if (!c.streams && QString::fromLatin1(c.what).contains(QLatin1String("read"))) {
            EXPECT_EQ(view.samplesMessages, 0) << "a pending read delivers nothing";
        }
    }

    // A read that stays pending ends as a lost device, again and again, without a hang.
    Configure({{QStringLiteral("stay_pending"), QStringLiteral("read")}});
    View view;
    CAcquisition acq(SimAmpLibrary(), &keys);
    acq.SetHandlers(view.Handlers());
    acq.Start();
    EXPECT_TRUE(RunUntil([&] { return view.lostMessages >= 3; }, 5000));
    EXPECT_EQ(view.samplesMessages, 0);
}

TEST_F(Acquisition, RefusedThreadLeavesAcquisitionOffWithOneNotice)
{
    View view;
    CAcquisition acq(SimAmpLibrary(), &keys);
    acq.SetHandlers(view.Handlers());
    int attempts = 0;
    acq.SetThreadStarter([&](std::function<void()>) -> std::thread {
        ++attempts;
        throw std::system_error(EAGAIN, std::generic_category(), "Resource temporarily unavailable");
    });
    acq.Start();
    ASSERT_TRUE(RunUntil([&] { return !view.notices.empty(); }, 3000));
    RunUntil([] { return false; }, 400); // no retry follows
    EXPECT_EQ(attempts, 1);
    ASSERT_EQ(view.notices.size(), 1u);
    EXPECT_EQ(view.notices[0].first, CAcquisition::Notice::ThreadRefused);
    EXPECT_TRUE(view.notices[0].second.value(0).contains(QLatin1String("unavailable")));
    EXPECT_TRUE(acq.IsAcquisitionOff());
    EXPECT_FALSE(acq.IsDiscoveryArmed());
    EXPECT_FALSE(acq.IsThreadRunning());
    acq.Start(); // stays off
    EXPECT_FALSE(acq.IsDiscoveryArmed());
    acq.Shutdown();
}

TEST_F(Acquisition, PermissionDeniedIsToldOnceWithTheGroup)
{
    // /dev/null stands for the node: its group is what the user would join.
    Configure({{QStringLiteral("open_error"), QStringLiteral("13")},
        {QStringLiteral("open_node"), QStringLiteral("/dev/null")}});
    struct stat st
    {
    };
    ASSERT_EQ(::stat("/dev/null", &st), 0);
    const group* g = ::getgrgid(st.st_gid);
    ASSERT_NE(g, nullptr);
    View view;
    CAcquisition acq(SimAmpLibrary(), &keys);
    acq.SetHandlers(view.Handlers());
    acq.Start();
    ASSERT_TRUE(RunUntil([&] { return view.lostMessages >= 5; }, 5000));
    RunUntil([] { return false; }, 50);
    ASSERT_EQ(view.notices.size(), 1u) << "once, not at every discovery";
    EXPECT_EQ(view.notices[0].first, CAcquisition::Notice::PermissionDenied);
    EXPECT_EQ(view.notices[0].second, (QStringList {QStringLiteral("/dev/null"), QString::fromLocal8Bit(g->gr_name)}));
    EXPECT_EQ(view.samplesMessages, 0);

    // Once the user may open it, samples come without another word.
    Configure({});
    ASSERT_TRUE(RunUntil([&] { return view.samplesMessages > 0; }, 3000));
    EXPECT_EQ(view.notices.size(), 1u);
}

TEST_F(Acquisition, DriverChoiceFallsBackAndSaysOnceWhenNothingLoads)
{
    // Neither library loads: one notice naming both.
    {
        View view;
        CAcquisition acq(
            QStringList {QStringLiteral("libno-such-driver.so"), QStringLiteral("/nonexistent/libx.so")}, &keys);
        acq.SetHandlers(view.Handlers());
        acq.Start();
        ASSERT_TRUE(RunUntil([&] { return view.lostMessages >= 3; }, 3000));
        RunUntil([] { return false; }, 50);
        ASSERT_EQ(view.notices.size(), 1u);
        EXPECT_EQ(view.notices[0].first, CAcquisition::Notice::DriverNotLoaded);
        EXPECT_TRUE(view.notices[0].second.value(0).contains(QLatin1String("libno-such-driver.so")));
        EXPECT_TRUE(view.notices[0].second.value(1).contains(QLatin1String("/nonexistent/libx.so")));
    }
    // The first that loads is used.
    View view;
    CAcquisition acq(QStringList {QStringLiteral("libno-such-driver.so"), SimAmpLibrary()}, &keys);
    acq.SetHandlers(view.Handlers());
    acq.Start();
    ASSERT_TRUE(RunUntil([&] { return view.samplesMessages > 0; }, 3000));
    EXPECT_EQ(acq.Connection().Library(), SimAmpLibrary());
    EXPECT_TRUE(view.notices.empty());
}

} // namespace
} // namespace helvor
