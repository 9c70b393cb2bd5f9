// Unpacking only the start of a packed stream: what the history loading uses
// to read the parameters of a result file without its lead windows.
#include "codec/Lzari.h"

#include <gtest/gtest.h>
#include <random>

namespace helvor {
namespace {

using Bytes = std::vector<uint8_t>;

// Text-like repeats and noise, so that matches cross every cut below.
Bytes MixedBytes(std::size_t n)
{
    std::mt19937 rng(7);
    Bytes out;
    const std::string phrase = "the slope of the signal around each beat ";
    while (out.size() < n) {
        if (rng() % 3)
            out.insert(out.end(), phrase.begin(), phrase.begin() + long(rng() % phrase.size()));
        else
            out.push_back(static_cast<uint8_t>(rng()));
    }
    out.resize(n);
    return out;
}

TEST(LzariPrefix, PrefixEqualsTheStartOfAFullUnpack)
{
    const Bytes input = MixedBytes(20000);
    const Bytes packed = LzariPack(input);
    for (const std::size_t cut : {std::size_t(0), std::size_t(1), std::size_t(27), std::size_t(61), std::size_t(4096),
             std::size_t(19999), std::size_t(20000), std::size_t(1) << 30}) {
        Bytes prefix;
        std::size_t stated = 0;
        ASSERT_TRUE(LzariUnpackPrefix(packed, cut, prefix, kLzariNoLimit, &stated)) << cut;
        EXPECT_EQ(stated, input.size());
        const std::size_t n = std::min(cut, input.size());
        EXPECT_EQ(prefix, Bytes(input.begin(), input.begin() + long(n))) << cut;
    }
}

TEST(LzariPrefix, FailsAsAFullUnpackDoes)
{
    Bytes out {1, 2, 3};
    EXPECT_FALSE(LzariUnpackPrefix(Bytes {5, 0, 0}, 2, out));
    EXPECT_TRUE(out.empty());
    const Bytes packed = LzariPack(MixedBytes(1000));
    EXPECT_FALSE(LzariUnpackPrefix(packed, 10, out, 999)) << "stated length above the limit";
    EXPECT_TRUE(LzariUnpackPrefix(packed, 10, out, 1000));
    EXPECT_TRUE(LzariUnpackPrefix(Bytes {0, 0, 0, 0}, 10, out));
    EXPECT_TRUE(out.empty());
    // A stream cut short fails in full; a prefix that it still holds decodes.
    const Bytes cutShort(packed.begin(), packed.begin() + 40);
    Bytes full;
    EXPECT_FALSE(LzariUnpack(cutShort, full));
    ASSERT_TRUE(LzariUnpackPrefix(cutShort, 10, out));
    const Bytes original = MixedBytes(1000);
    EXPECT_EQ(out, Bytes(original.begin(), original.begin() + 10));
    EXPECT_FALSE(LzariUnpackPrefix(cutShort, 1000, out));
}

} // namespace
} // namespace helvor
