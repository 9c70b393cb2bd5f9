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

} // namespace
} // namespace helvor
