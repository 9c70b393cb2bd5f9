// Unpacking outside bytes: never crashes, never writes past the stated length.
#include "codec/Lzari.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    constexpr std::size_t kLimit = 1 << 14; // bytes: larger only slows the search
    std::vector<uint8_t> out;
    const bool ok = helvor::LzariUnpack(std::span(data, size), out, kLimit);
    if (ok && size >= 4) {
        const uint32_t stated
            = uint32_t(data[0]) | uint32_t(data[1]) << 8 | uint32_t(data[2]) << 16 | uint32_t(data[3]) << 24;
        if (out.size() != stated)
            std::abort();
    }
    // What was unpacked packs and unpacks back to itself.
    if (ok && out.size() <= 4096) {
        std::vector<uint8_t> again;
        if (!helvor::LzariUnpack(helvor::LzariPack(out), again) || again != out)
            std::abort();
    }
    return 0;
}
