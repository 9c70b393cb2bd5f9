// The packed bytes are a stored format: they are checked against fixed bytes and
// against a plain C transcription of the classic coder.
#include "bench/classic_lzari.h"
#include "codec/Lzari.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>
#include <gtest/gtest.h>
#include <random>
#include <string>

namespace helvor {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes FromText(const std::string& s)
{
    return Bytes(s.begin(), s.end());
}

Bytes RunClassic(int (*fn)(FILE*, FILE*), const Bytes& input)
{
    FILE* in = tmpfile();
    FILE* out = tmpfile();
    if (!input.empty())
        fwrite(input.data(), 1, input.size(), in);
    rewind(in);
    EXPECT_EQ(fn(in, out), 1);
    Bytes result(static_cast<std::size_t>(ftell(out)));
    rewind(out);
    if (!result.empty()) {
        EXPECT_EQ(fread(result.data(), 1, result.size(), out), result.size());
    }
    fclose(in);
    fclose(out);
    return result;
}

Bytes Unpacked(const Bytes& packed, std::size_t limit = kLzariNoLimit)
{
    Bytes out;
    EXPECT_TRUE(LzariUnpack(packed, out, limit));
    return out;
}

Bytes RandomBytes(std::size_t n, uint32_t seed, int alphabet = 256)
{
    std::mt19937 rng(seed);
    Bytes b(n);
    for (auto& v : b)
        v = static_cast<uint8_t>(rng() % alphabet);
    return b;
}

// Words like an ECG window: slow wave plus noise, levels 0..4095, little-endian.
Bytes SignalLikeBytes(std::size_t n)
{
    std::mt19937 rng(7);
    Bytes b;
    for (std::size_t i = 0; b.size() < n; ++i) {
        const int level = 2048 + int(300 * std::sin(double(i) / 40)) + int(rng() % 9) - 4;
        b.push_back(uint8_t(level));
        b.push_back(uint8_t(level >> 8));
    }
    b.resize(n);
    return b;
}

struct Case
{
    const char* name;
    Bytes input;
};

std::vector<Case> AssortedInputs()
{
    std::string text;
    while (text.size() < 70000)
        text += "The quick brown fox jumps over the lazy dog; the dog sleeps on. ";
    return {
        {"one byte", {0x41}},
        {"two bytes", {0x00, 0xFF}},
        {"three equal", {7, 7, 7}},
        {"spaces", Bytes(100, ' ')},
        {"zeros", Bytes(61, 0)},
        {"run of x", Bytes(1000, 'x')},
        {"short text", FromText("abcabcabcabcabc hello hello hello")},
        {"text over 64 KiB", FromText(text)},
        {"random", RandomBytes(20000, 1)},
        {"random over 64 KiB", RandomBytes(70000, 2)},
        {"small alphabet", RandomBytes(50000, 3, 4)},
        {"signal words", SignalLikeBytes(40000)},
        {"window edges", RandomBytes(4096 + 60 + 1, 4, 3)},
    };
}

TEST(Lzari, EmptyInputPacksToFourZeroBytes)
{
    EXPECT_EQ(LzariPack({}), Bytes(4, 0));
    Bytes out {1, 2, 3};
    EXPECT_TRUE(LzariUnpack(Bytes(4, 0), out));
    EXPECT_TRUE(out.empty());
}

// Fixed bytes worked out from the coding rules; any change breaks stored files.
TEST(Lzari, GoldenBytes)
{
    struct Golden
    {
        Bytes input;
        Bytes packed;
    };
    const Golden cases[] = {
        // One literal: symbol 66 of 314, then the end bits 0 1 and seven 0 bits.
        {{0x41}, {0x01, 0x00, 0x00, 0x00, 0xCA, 0x80}},
        {{0x41, 0x42}, {0x02, 0x00, 0x00, 0x00, 0xCA, 0xD4, 0x80}},
        // Literal 'z', then length 60 at coded position 0.
        {Bytes(61, 'z'), {0x3D, 0x00, 0x00, 0x00, 0x9B, 0xB8, 0xA8, 0xC0}},
        {FromText("abcabcabcabc"), {0x0C, 0x00, 0x00, 0x00, 0xB0, 0xA8, 0xC1, 0xE0, 0x0D, 0x70}},
        // Spaces match the space-filled window at once.
        {Bytes(5, ' '), {0x05, 0x00, 0x00, 0x00, 0x2D, 0xA7, 0x40}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(LzariPack(c.input), c.packed);
        EXPECT_EQ(Unpacked(c.packed), c.input);
    }
}

TEST(Lzari, MatchesClassicCoderAndRoundTrips)
{
    for (const Case& c : AssortedInputs()) {
        SCOPED_TRACE(c.name);
        const Bytes packed = LzariPack(c.input);
        EXPECT_EQ(packed, RunClassic(ClassicLzariEncode, c.input));
        EXPECT_EQ(packed, LzariPack(c.input)) << "packing must not depend on earlier calls";
        ASSERT_GE(packed.size(), 4u);
        const uint32_t header = packed[0] | packed[1] << 8 | packed[2] << 16 | uint32_t(packed[3]) << 24;
        EXPECT_EQ(header, c.input.size());
        EXPECT_EQ(Unpacked(packed), c.input);
        EXPECT_EQ(RunClassic(ClassicLzariDecode, packed), c.input);
    }
}

// A state left over from a larger input must not change the bytes of a smaller one.
TEST(Lzari, EveryCallStartsFresh)
{
    const Bytes small = FromText("abcab");
    const Bytes first = LzariPack(small);
    LzariPack(RandomBytes(10000, 9));
    EXPECT_EQ(LzariPack(small), first);
    EXPECT_EQ(first, RunClassic(ClassicLzariEncode, small));
}

TEST(Lzari, ShortInputsAreLiterals)
{
    // Literal symbols only: each byte costs about 8 bits against a 314-symbol model.
    for (const Bytes& in : {Bytes {'a'}, Bytes {'a', 'a'}, Bytes {0, 0}}) {
        const Bytes packed = LzariPack(in);
        EXPECT_EQ(Unpacked(packed), in);
        EXPECT_GE(packed.size(), 4 + in.size());
    }
}

TEST(Lzari, LongRunCodesAsFullLengthMatches)
{
    // One literal, then matches of length 60 at distance 1: about 2 bits each once the model adapts.
    const Bytes run(60 * 1000 + 1, 'q');
    const Bytes packed = LzariPack(run);
    EXPECT_LT(packed.size(), 4 + 1 + 1000 * 2);
    EXPECT_EQ(Unpacked(packed), run);
}

// A file cut anywhere after its header fails instead of decoding made-up bytes; bytes
// after a complete stream change nothing.
TEST(Lzari, CutShortStreamFailsAndTrailingBytesAreIgnored)
{
    std::string text;
    while (text.size() < 3000)
        text += "ECG lead V3R, V2, V6; beats and slopes. ";
    const Case cases[] = {
        {"one byte", {0x41}},
        {"text", FromText(text)},
        {"random", RandomBytes(2000, 11, 16)},
        {"signal words", SignalLikeBytes(6000)},
        {"run", Bytes(5000, 'q')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes packed = LzariPack(c.input);
        // Every cut near either end, every seventh in between.
        for (std::size_t keep = 4; keep < packed.size(); keep += keep < 68 || keep + 68 > packed.size() ? 1 : 7) {
            const Bytes cut(packed.begin(), packed.begin() + std::ptrdiff_t(keep));
            Bytes out {1};
            EXPECT_FALSE(LzariUnpack(cut, out)) << "cut to " << keep << " of " << packed.size() << " bytes";
            EXPECT_TRUE(out.empty());
        }
        for (const Bytes& tail : {Bytes {0x00}, Bytes(3, 0xFF), RandomBytes(100, 12)}) {
            Bytes longer = packed;
            longer.insert(longer.end(), tail.begin(), tail.end());
            EXPECT_EQ(Unpacked(longer), c.input);
            EXPECT_EQ(RunClassic(ClassicLzariDecode, longer), c.input);
        }
    }
}

TEST(Lzari, ShortHeaderFails)
{
    for (std::size_t n = 0; n < 4; ++n) {
        Bytes out {9};
        EXPECT_FALSE(LzariUnpack(Bytes(n, 0), out)) << n;
        EXPECT_TRUE(out.empty());
    }
}

TEST(Lzari, StatedLengthAboveLimitFails)
{
    const Bytes packed = LzariPack(FromText("hello hello hello"));
    Bytes out;
    EXPECT_TRUE(LzariUnpack(packed, out, 17));
    EXPECT_FALSE(LzariUnpack(packed, out, 16));
    EXPECT_TRUE(out.empty());
    // A five-byte file stating 4 GiB must not produce anything.
    EXPECT_FALSE(LzariUnpack(Bytes {0xFF, 0xFF, 0xFF, 0xFF, 0x00}, out, 1 << 20));
}

TEST(Lzari, MatchStopsAtStatedLength)
{
    // Run of 61 bytes: literal + one 60-byte match. Claiming 30 bytes must give exactly 30.
    Bytes packed = LzariPack(Bytes(61, 'z'));
    packed[0] = 30;
    EXPECT_EQ(Unpacked(packed), Bytes(30, 'z'));
}

class LzariFileTest : public ::testing::Test
{
protected:
    QString Path(const char* name) const { return m_dir.filePath(QString::fromUtf8(name)); }
    void Write(const QString& path, const Bytes& b) const
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(reinterpret_cast<const char*>(b.data()), qint64(b.size()));
    }
    Bytes Read(const QString& path) const
    {
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        const QByteArray a = f.readAll();
        return Bytes(a.begin(), a.end());
    }
    QTemporaryDir m_dir;
};

TEST_F(LzariFileTest, PacksAndUnpacksFiles)
{
    const Bytes input = SignalLikeBytes(30000);
    Write(Path("in.bin"), input);
    EXPECT_EQ(LzariFile(Path("in.bin"), Path("packed ü.e12"), true), 1);
    EXPECT_EQ(Read(Path("packed ü.e12")), LzariPack(input));
    EXPECT_EQ(LzariFile(Path("packed ü.e12"), Path("out.bin"), false), 1);
    EXPECT_EQ(Read(Path("out.bin")), input);
}

TEST_F(LzariFileTest, Failures)
{
    EXPECT_EQ(LzariFile(Path("missing"), Path("out"), true), 0);
    EXPECT_FALSE(QFile::exists(Path("out"))) << "no output when the input cannot be read";
    Write(Path("in"), Bytes {1, 2, 3});
    EXPECT_EQ(LzariFile(Path("in"), Path("no/such/folder/out"), true), 0);
    Write(Path("short"), Bytes {1, 0});
    EXPECT_EQ(LzariFile(Path("short"), Path("out2"), false), 0);
    Write(Path("huge"), Bytes {0, 0, 0, 0x40, 0x12});
    EXPECT_EQ(LzariFile(Path("huge"), Path("out3"), false, 1 << 20), 0);
}

} // namespace
} // namespace helvor
