// Speed of the beat detector: samples per second on one core, over a
// synthetic 1000 samples/s lead at 75 beats per minute with some noise, and
// over a converted reference record when one is there (the first 10 minutes
// of build/ecg/records/200.txt, written by scripts/score-detector.sh; the
// path can be set in HELVOR_BENCH_RECORD).
#include "BeatDetector.h"

#include <benchmark/benchmark.h>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

namespace {

std::vector<int> SyntheticLead(int nLength)
{
    std::vector<int> a(static_cast<std::size_t>(nLength));
    std::mt19937 random(7);
    std::normal_distribution<double> noise(0.0, 8.0);
    for (int n = 0; n < nLength; ++n) {
        const double t = (n % 800) - 400.0; // samples from the R peak
        const double v = 2048 + 700 * std::exp(-0.5 * t * t / 100) + 150 * std::exp(-0.5 * (t - 280) * (t - 280) / 1600)
            + 60 * std::sin(n * 2 * 3.14159265 / 4000) + noise(random);
        a[static_cast<std::size_t>(n)] = static_cast<int>(v);
    }
    return a;
}

// Feeds the whole lead to a fresh detector each iteration; items are samples.
void FeedLead(benchmark::State& state, const std::vector<int>& aLead)
{
    helvor::rhytmo::CBeatDetector detector;
    std::int64_t nBeats = 0;
    for (auto _ : state) {
        detector.Reset();
        for (int v : aLead) {
            int nLag = 0;
            nBeats += detector.Feed(v, nLag);
        }
    }
    benchmark::DoNotOptimize(nBeats);
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(aLead.size()));
}

void BM_DetectorFeed(benchmark::State& state)
{
    const std::vector<int> aLead = SyntheticLead(600000);
    FeedLead(state, aLead);
}
BENCHMARK(BM_DetectorFeed)->Unit(benchmark::kMillisecond);

void BM_DetectorRecord(benchmark::State& state)
{
    const char* pPath = std::getenv("HELVOR_BENCH_RECORD");
    std::vector<int> aLead;
    if (std::FILE* pFile = std::fopen(pPath ? pPath : "build/ecg/records/200.txt", "r")) {
        int v = 0;
        while (aLead.size() < 600000 && std::fscanf(pFile, "%d", &v) == 1)
            aLead.push_back(v);
        std::fclose(pFile);
    }
    if (aLead.empty()) {
        state.SkipWithError("no converted record; run scripts/score-detector.sh first");
        return;
    }
    FeedLead(state, aLead);
}
BENCHMARK(BM_DetectorRecord)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
