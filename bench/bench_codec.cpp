// Pack and unpack throughput of the LZARI codec against the classic C coder, on
// 1 MB of English-like text and 1 MB of result-file payloads. MB/s = bytes of
// unpacked data per second.
#include "bench/classic_lzari.h"
#include "codec/Lzari.h"
#include "records/ResultFile.h"

#include <benchmark/benchmark.h>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>

namespace {

using Bytes = std::vector<uint8_t>;
constexpr std::size_t kDataBytes = 1 << 20;

const Bytes& EnglishText()
{
    static const Bytes text = [] {
        const char* const words[] = {"the", "of", "and", "a", "to", "in", "is", "was", "heart", "rate", "signal",
            "patient", "measurement", "beats", "lead", "oxygen", "power", "threshold", "capacity", "with", "for",
            "that", "on", "as", "by", "this", "record", "result", "every", "window", "samples", "slope", "around"};
        std::mt19937 rng(1);
        std::string s;
        while (s.size() < kDataBytes) {
            const int length = 6 + int(rng() % 14);
            for (int w = 0; w < length; ++w) {
                std::string word = words[rng() % std::size(words)];
                if (w == 0)
                    word[0] = char(std::toupper(word[0]));
                s += word;
                s += w + 1 < length ? (rng() % 9 == 0 ? ", " : " ") : ".\n";
            }
        }
        s.resize(kDataBytes);
        return Bytes(s.begin(), s.end());
    }();
    return text;
}

// Payloads of complete measurements: ECG-like windows (levels around 2048), one after another.
const Bytes& Payloads()
{
    static const Bytes data = [] {
        std::mt19937 rng(2);
        Bytes all;
        for (int record = 0; all.size() < kDataBytes; ++record) {
            std::array<std::vector<uint16_t>, helvor::kResultSeriesCount> series;
            for (int lead = 0; lead < 3; ++lead) {
                for (int beat = 0; beat < 6; ++beat)
                    series[lead].push_back(uint16_t(400 + beat * 780 + rng() % 40));
                auto& signal = series[3 + 2 * lead];
                auto& slope = series[4 + 2 * lead];
                for (int i = 0; i < helvor::kLeadSamples; ++i) {
                    const double t = i / 780.0;
                    const double spike = std::exp(-std::pow((t - std::floor(t) - 0.3) * 40, 2));
                    signal.push_back(uint16_t(2048 + 900 * spike + 60 * std::sin(t * 6.28 + record) + rng() % 7));
                }
                for (int i = 0; i < 400; ++i)
                    slope.push_back(uint16_t(2048 + (signal[i + 1] - signal[i]) * 8));
            }
            helvor::ResultSeriesSet set;
            for (int i = 0; i < helvor::kResultSeriesCount; ++i)
                set[i] = series[i];
            const Bytes payload = helvor::WritePayload(30.5f + record, 12.0f, 41.0f, set);
            all.insert(all.end(), payload.begin(), payload.end());
        }
        all.resize(kDataBytes);
        return all;
    }();
    return data;
}

const Bytes& Input(int which)
{
    return which == 0 ? EnglishText() : Payloads();
}

// The classic coder through stdio streams in memory, as it works on files.
Bytes Classic(int (*fn)(FILE*, FILE*), const Bytes& input)
{
    FILE* in = fmemopen(const_cast<uint8_t*>(input.data()), input.size(), "rb");
    char* buffer = nullptr;
    std::size_t size = 0;
    FILE* out = open_memstream(&buffer, &size);
    fn(in, out);
    fclose(in);
    fclose(out);
    Bytes result(buffer, buffer + size);
    std::free(buffer);
    return result;
}

void Label(benchmark::State& state, const Bytes& input, std::size_t packedSize)
{
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(input.size()));
    state.SetLabel(state.range(0) == 0 ? "text" : "payload");
    state.counters["ratio"] = double(packedSize) / double(input.size());
}

void BM_Pack(benchmark::State& state)
{
    const Bytes& input = Input(int(state.range(0)));
    std::size_t packed = 0;
    for (auto _ : state)
        packed = helvor::LzariPack(input).size();
    Label(state, input, packed);
}

void BM_Unpack(benchmark::State& state)
{
    const Bytes& input = Input(int(state.range(0)));
    const Bytes packed = helvor::LzariPack(input);
    Bytes out;
    for (auto _ : state) {
        helvor::LzariUnpack(packed, out);
        benchmark::DoNotOptimize(out.data());
    }
    if (out != input)
        state.SkipWithError("round trip failed");
    Label(state, input, packed.size());
}

void BM_ClassicPack(benchmark::State& state)
{
    const Bytes& input = Input(int(state.range(0)));
    std::size_t packed = 0;
    for (auto _ : state)
        packed = Classic(ClassicLzariEncode, input).size();
    Label(state, input, packed);
}

void BM_ClassicUnpack(benchmark::State& state)
{
    const Bytes& input = Input(int(state.range(0)));
    const Bytes packed = Classic(ClassicLzariEncode, input);
    Bytes out;
    for (auto _ : state)
        out = Classic(ClassicLzariDecode, packed);
    if (out != input)
        state.SkipWithError("round trip failed");
    Label(state, input, packed.size());
}

BENCHMARK(BM_Pack)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ClassicPack)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Unpack)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ClassicUnpack)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
