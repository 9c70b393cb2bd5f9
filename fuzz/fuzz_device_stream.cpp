// Decoding the amplifier's byte stream from outside bytes: every sample is a 12-bit
// level and the decoder's counts add up, whatever arrives. The first byte picks the
// device family, the second the size of the reads the bytes are split into.
#include "device/DeviceStream.h"

#include <algorithm>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    helvor::DeviceKeys keys;
    for (int k = 0; k < 256; ++k) {
        keys.family0[k] = uint8_t(k * 7 + 1);
        keys.family2[k] = uint8_t(k * 13 + 5);
        keys.family13[k] = uint8_t(255 - k * 3);
    }
    helvor::CDeviceStream stream;
    stream.SetKeys(keys);
    stream.SetFamily(data[0] % 4);
    stream.Reset();
    const std::size_t read = 1 + data[1] % 64;
    uint64_t samples = 0;
    for (std::size_t at = 2; at < size; at += read) {
        const std::uint32_t n = stream.Feed(data + at, std::min(read, size - at));
        if (n != stream.SampleCount())
            std::abort();
        for (std::uint32_t i = 0; i < n; ++i) {
            if (stream.Samples()[i] > 4095)
                std::abort();
        }
        samples += n;
    }
    const auto& stats = stream.Statistics();
    if (stats.samples != samples || stats.badChecksums > stats.packets || stats.counterBreaks > stats.packets)
        std::abort();
    return 0;
}
