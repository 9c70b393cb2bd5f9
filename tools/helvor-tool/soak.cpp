// Hot-plug soak: the acquisition the program uses, streaming from the
// simulated amplifier, which is unplugged and plugged in again many times.
// Reports hangs (a cycle step that does not happen within its limit), lost
// samples (gaps the decoder had to fill) and resident memory at start and end.

#include "Command.h"
#include "common/Paths.h"
#include "common/Settings.h"
#include "device/Acquisition.h"
#include "device/SimAmpConfig.h"
#include "device/StreamCodec.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <functional>
#include <unistd.h>

namespace helvor::tool {
namespace {

constexpr int kStepLimitMs = 5000; // a step that takes longer counts as a hang

// The second field of statm is the number of resident pages. 5120 pages of 4096 bytes give 5120 *
// 4096 / 1048576 = 20.0 MiB. The result is 0.0 when the file can't be opened or has too few
// fields.
double ResidentMiB()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0.0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toDouble() * double(::sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0) : 0.0;
}

// Runs the event loop in short slices and tests the condition between them, so handlers that are
// called from the loop can change what done() looks at. The condition is tested before the clock,
// so one that already holds succeeds at once.
bool RunUntil(const std::function<bool()>& done, int limitMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > limitMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

int RunSoak(const QStringList& input)
{
    QStringList args = input;
    // The option is taken out of a copy of the arguments first, so that the count below sees only
    // CYCLES wherever --driver stood.
    const QString driver
        = TakeOption(args, QStringLiteral("--driver")).value_or(ProgramDir() + QStringLiteral("/libhelvor-simamp.so"));
    bool ok = false;
    const int cycles = args.size() == 1 ? args[0].toInt(&ok) : 0;
    if (!ok || cycles <= 0)
        return Fail("soak", QStringLiteral("usage: helvor-tool soak CYCLES [--driver SIMULATOR]"));

    // A suite of our own, so that the control file is ours alone.
    const QString suite = QDir::temp().filePath(QStringLiteral("helvor-soak-%1").arg(::getpid()));
    // The process number in the folder name keeps two soaks running at once apart. The folder must
    // exist before the control file is written into it.
    QDir().mkpath(suite);
    const QString control = suite + QStringLiteral("/simamp.ini");
    // Both variables are set before the settings are read and the acquisition is created, so that
    // these find this run's folder and control file.
    qputenv("HELVOR_SIMAMP_CONFIG", control.toLocal8Bit());
    qputenv("HELVOR_SUITE", suite.toLocal8Bit());
    // Both keys are written on each change, so the pace stays the same whether the amplifier is
    // plugged in or not.
    auto setPlugged = [&](bool plugged) {
        WriteKeyValues(control,
            {{QStringLiteral("plugged"), plugged ? QStringLiteral("1") : QStringLiteral("0")},
                {QStringLiteral("pace"), QStringLiteral("20")}});
    };
    setPlugged(true);

    QString error;
    const auto settings = ReadableSettings("soak", suite);
    if (!settings)
        return 1;
    const auto keys = LoadDeviceKeys(*settings, &error);
    if (!keys)
        return Fail("soak", error);
    CAcquisition acq(driver, &*keys);
    // The handlers count into these locals by reference, so Shutdown must have stopped the
    // acquisition before the function returns.
    std::uint64_t samples = 0, batches = 0, lostMessages = 0, filled = 0, sessionSamples = 0;
    std::uint64_t packets = 0;
    CAcquisition::Handlers handlers;
    handlers.samplesReady = [&](std::uint16_t*, std::size_t n) {
        samples += n;
        sessionSamples += n;
        ++batches;
    };
    // Packets and filled samples are added up here, once per lost session. A session that ends
    // without this call, such as one begun by the last plugging in, is missing from these two
    // totals, while its samples are counted as they arrive.
    handlers.deviceLost = [&] {
        ++lostMessages;
        // The stream's counts hold until the next discovery.
        filled += acq.Stream().Statistics().fillSamples;
        packets += acq.Stream().Statistics().packets;
    };
    acq.SetHandlers(handlers);
    acq.Start();

    int hangs = 0;
    double rssStart = 0.0;
    QElapsedTimer total;
    total.start();
    // A step over its limit is counted and the run goes on, so one cycle can add two hangs: one
    // for missing samples and one for the unplugging.
    for (int cycle = 0; cycle < cycles; ++cycle) {
        sessionSamples = 0;
        // Streaming: some batches arrive after plugging in.
        if (!RunUntil([&] { return sessionSamples >= 400; }, kStepLimitMs)) {
            ++hangs;
            std::fprintf(stderr, "cycle %d: no samples within %d ms\n", cycle, kStepLimitMs);
        }
        // Taken once the first wait is over, so that what loading the driver and starting the
        // stream cost is in the starting value and doesn't look like growth.
        if (cycle == 0)
            rssStart = ResidentMiB();
        // Remembered before unplugging; read afterwards, it could already include the loss that
        // the wait is looking for.
        const std::uint64_t lostBefore = lostMessages;
        setPlugged(false);
        if (!RunUntil([&] { return lostMessages > lostBefore; }, kStepLimitMs)) {
            ++hangs;
            std::fprintf(stderr, "cycle %d: unplugging was not noticed within %d ms\n", cycle, kStepLimitMs);
        }
        // Nothing waits here for the stream to return. The next cycle's first wait does that, and
        // after the last cycle nobody does.
        setPlugged(true);
        if ((cycle + 1) % 50 == 0)
            std::printf("cycle %d: %.1f MiB resident\n", cycle + 1, ResidentMiB());
    }
    const double rssEnd = ResidentMiB();
    QElapsedTimer stop;
    stop.start();
    // Shutdown comes before the folder is removed, so the control file is there for as long as the
    // acquisition runs. The stop clock times this call.
    acq.Shutdown();
    std::printf("cycles %d in %.1f s, hangs %d, stop %lld ms, longest stop %lld ms\n", cycles,
        double(total.elapsed()) / 1000.0, hangs, (long long)stop.elapsed(), (long long)acq.LongestStopMs());
    std::printf("samples %llu in %llu batches, packets %llu, lost samples %llu (gaps filled)\n",
        (unsigned long long)samples, (unsigned long long)batches, (unsigned long long)packets,
        (unsigned long long)filled);
    std::printf("resident %.1f MiB after the first cycle, %.1f MiB at the end\n", rssStart, rssEnd);
    QDir(suite).removeRecursively();
    // Only hangs decide the exit code; lost samples and memory growth are printed for the reader
    // to judge.
    return hangs == 0 ? 0 : 1;
}

const Command kSoak {"soak", "CYCLES [--driver SIMULATOR]",
    "plug and unplug the simulated amplifier CYCLES times while streaming; report hangs, lost samples, memory",
    &RunSoak};

} // namespace
} // namespace helvor::tool
