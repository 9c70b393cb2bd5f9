#include "Lzari.h"

#include <QFile>
#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <memory>
#include <optional>

namespace helvor {
namespace {

constexpr int kWindow = 4096; // ring buffer size (N)
constexpr int kLongest = 60; // longest match (F)
constexpr int kThreshold = 2; // matches must be longer than this
constexpr int kNil = kWindow; // empty tree link
constexpr int kSymbols = 256 - kThreshold + kLongest; // literals, then lengths 3..60
constexpr uint32_t kQ1 = 1u << 15;
constexpr uint32_t kQ2 = 2 * kQ1;
constexpr uint32_t kQ3 = 3 * kQ1;
constexpr uint32_t kQ4 = 4 * kQ1;
constexpr uint32_t kMaxCum = kQ1 - 1;
constexpr int kFirstRead = kWindow - kLongest; // r at the start (4036)

// Cumulative position frequencies: recent positions are more probable; never adapts.
// Known at compile time, so dividing by its total is a multiplication.
constexpr std::array<uint32_t, kWindow + 1> kPositionCum = [] {
    std::array<uint32_t, kWindow + 1> cum {};
    for (int i = kWindow; i >= 1; --i)
        cum[i - 1] = cum[i] + 10000 / (i + 200);
    return cum;
}();
constexpr uint32_t kPositionTotal = kPositionCum[0];

// For every scaled value x below the total, the first index k in 1..N with
// kPositionCum[k] <= x: the decoder's search over the position model as one look-up.
const std::array<uint16_t, kPositionTotal>& PositionOfCum()
{
    static const auto table = [] {
        auto t = std::make_unique<std::array<uint16_t, kPositionTotal>>();
        for (int k = 1; k <= kWindow; ++k)
            for (uint32_t x = kPositionCum[k]; x < kPositionCum[k - 1]; ++x)
                (*t)[x] = static_cast<uint16_t>(k);
        return t;
    }();
    return *table;
}

// Adaptive character model: symbols sorted by falling frequency, cum[0] the total.
struct CharModel
{
    int symOf[kSymbols]; // by character: literals 0..255, then match lengths
    int byteOf[kSymbols + 1];
    uint32_t freq[kSymbols + 1];
    uint32_t cum[kSymbols + 1];

    CharModel()
    {
        cum[kSymbols] = 0;
        for (int sym = kSymbols; sym >= 1; --sym) {
            const int ch = sym - 1;
            symOf[ch] = sym;
            byteOf[sym] = ch;
            freq[sym] = 1;
            cum[sym - 1] = cum[sym] + 1;
        }
        freq[0] = 0; // sentinel: no symbol has frequency 0
    }

    void Update(int sym)
    {
        if (cum[0] >= kMaxCum) {
            uint32_t c = 0;
            for (int i = kSymbols; i > 0; --i) {
                cum[i] = c;
                freq[i] = (freq[i] + 1) >> 1;
                c += freq[i];
            }
            cum[0] = c;
        }
        // Frequencies fall with the symbol index, so the first symbol of sym's tie is found by
        // bisection; it is the same symbol a step-by-step walk down would reach.
        const uint32_t f = freq[sym];
        const uint32_t* base = freq + 1;
        for (int n = sym; n > 1;) {
            const int half = n / 2;
            base = base[half] > f ? base + half : base;
            n -= half;
        }
        const int i = int(base - freq) + (*base > f ? 1 : 0);
        if (i < sym) {
            const int chI = byteOf[i];
            const int chSym = byteOf[sym];
            byteOf[i] = chSym;
            byteOf[sym] = chI;
            symOf[chI] = sym;
            symOf[chSym] = i;
        }
        ++freq[i];
        for (int j = 0; j < i; ++j)
            ++cum[j];
    }
};

// ---- packing ---------------------------------------------------------------

class Packer
{
public:
    explicit Packer(std::vector<uint8_t>& out)
        : m_out(out)
    {
    }

    void Run(std::span<const uint8_t> input);

private:
    // Appends the low `count` (at most 32) bits of `bits`, most significant first.
    void PutBits(uint32_t bits, int count)
    {
        m_acc = m_acc << count | bits;
        m_accBits += count;
        while (m_accBits >= 8) {
            m_accBits -= 8;
            m_out.push_back(static_cast<uint8_t>(m_acc >> m_accBits));
        }
    }
    // The bit, then the pending opposite bits.
    void Output(unsigned bit)
    {
        PutBits(bit, 1);
        for (; m_shifts > 0;) {
            const int n = std::min(m_shifts, 32);
            PutBits(bit ? 0u : uint32_t(0xFFFFFFFFu >> (32 - n)), n);
            m_shifts -= n;
        }
    }
    // Narrows to [upper, lower) of `total` (cum[k - 1], cum[k], cum[0]) and renormalises.
    // The steps are those of the bit-by-bit loop, taken in two batches: while the leading
    // bits of low and high - 1 agree, output that bit and shift; then, while low is 01...
    // and high - 1 is 10..., count a pending bit and drop the second bit.
    void Narrow(uint32_t upper, uint32_t lower, uint32_t total)
    {
        constexpr uint32_t kMask = kQ4 - 1;
        const uint32_t range = m_high - m_low;
        uint32_t top = m_low + range * upper / total - 1; // high - 1
        m_low += range * lower / total;
        const int same = std::countl_zero(m_low ^ top) - (32 - 17);
        if (same > 0) {
            const uint32_t bits = m_low >> (17 - same);
            Output(bits >> (same - 1));
            if (same > 1)
                PutBits(bits & ((1u << (same - 1)) - 1), same - 1);
            m_low = (m_low << same) & kMask;
            top = ((top << same) | ((1u << same) - 1)) & kMask;
        }
        const int straddle = std::countl_one((m_low & ~top & (kQ2 - 1)) << 16);
        if (straddle > 0) {
            m_shifts += straddle;
            m_low = (m_low & kQ2) | ((m_low << straddle) & (kQ2 - 1));
            top = (top & kQ2) | ((top << straddle) & (kQ2 - 1)) | ((1u << straddle) - 1);
        }
        m_high = top + 1;
    }
    void EncodeChar(int ch)
    {
        const int sym = m_model.symOf[ch];
        Narrow(m_model.cum[sym - 1], m_model.cum[sym], m_model.cum[0]);
        m_model.Update(sym);
    }
    void EncodePosition(int position) { Narrow(kPositionCum[position], kPositionCum[position + 1], kPositionTotal); }
    void EncodeEnd()
    {
        ++m_shifts;
        Output(m_low < kQ1 ? 0 : 1);
        PutBits(0, 7); // completes the last byte; a byte not completed is not written
    }

    void InsertNode(int r);
    void DeleteNode(int p);

    std::vector<uint8_t>& m_out;
    CharModel m_model;
    uint32_t m_low = 0, m_high = kQ4;
    int m_shifts = 0;
    uint64_t m_acc = 0; // bits not yet written, the last m_accBits of them
    int m_accBits = 0;

    // Bytes beyond the input start as 0: they take part in comparisons near the end.
    uint8_t m_text[kWindow + kLongest - 1] = {};
    // The match tree in 16-bit links (positions and roots are below 4353), so that it
    // stays in the first-level cache. m_child[p][0] is the left, m_child[p][1] the right
    // child of p: side by side, so that picking the side costs no multiplication.
    uint16_t m_child[kWindow + 257][2] = {};
    uint16_t m_parent[kWindow + 1] = {};
    int m_matchPosition = 0, m_matchLength = 0;
};

uint64_t Load8(const uint8_t* bytes)
{
    uint64_t value;
    std::memcpy(&value, bytes, 8);
    return value;
}

// Eight bytes as a number that orders like the bytes compared one by one.
uint64_t Ordered8(uint64_t loaded)
{
    if constexpr (std::endian::native == std::endian::little)
        return __builtin_bswap64(loaded);
    else
        return loaded;
}

// Index of the first differing byte of two different 8-byte loads.
int FirstDifferingByte(uint64_t a, uint64_t b)
{
    if constexpr (std::endian::native == std::endian::little)
        return std::countr_zero(a ^ b) / 8;
    else
        return std::countl_zero(a ^ b) / 8;
}

// First index in 9..F-1 where the strings differ (F when none); `greater` tells whether
// the key's byte is the larger there. The window holds every byte up to index F - 1.
int FirstDifferenceFrom9(const uint8_t* key, const uint8_t* other, bool& greater)
{
    int i = 9;
    for (; i + 8 <= kLongest; i += 8) {
        const uint64_t a = Load8(key + i);
        const uint64_t b = Load8(other + i);
        if (a != b) {
            greater = Ordered8(a) > Ordered8(b);
            return i + FirstDifferingByte(a, b);
        }
    }
    for (; i < kLongest; ++i) {
        if (key[i] != other[i]) {
            greater = key[i] > other[i];
            return i;
        }
    }
    return kLongest;
}

void Packer::InsertNode(int r)
{
    const uint8_t* key = &m_text[r];
    // Bytes 1..8 of the key, compared as one number: most strings differ there.
    const uint64_t head = Load8(key + 1);
    const uint64_t orderedHead = Ordered8(head);
    int p = kWindow + 1 + key[0];
    m_child[r][0] = m_child[r][1] = kNil;
    int length = 0, position = 0;
    bool greater = true; // the first step goes right, to the byte's tree
    // Both links of a node are read together with its bytes, before the comparison
    // picks one: the walk waits for one memory read per step, not two.
    int next = m_child[p][1];
    for (;;) {
        if (next == kNil) {
            m_child[p][greater] = static_cast<uint16_t>(r);
            m_parent[r] = static_cast<uint16_t>(p);
            m_matchLength = length;
            m_matchPosition = position;
            return;
        }
        p = next;
        const int left = m_child[p][0], right = m_child[p][1];
        const uint64_t other = Load8(&m_text[p + 1]);
        int i;
        if (head != other) {
            greater = orderedHead > Ordered8(other);
            i = 1 + FirstDifferingByte(head, other);
        } else {
            i = FirstDifferenceFrom9(key, &m_text[p], greater);
        }
        next = greater ? right : left;
        // Longer matches win; of equally long ones the nearer (the smaller position).
        const int counted = i > kThreshold ? i : 0;
        const int distance = (r - p) & (kWindow - 1);
        const int nearer = std::min(position, distance);
        position = counted > length ? distance : (counted == length && counted != 0 ? nearer : position);
        length = std::max(length, counted);
        if (counted >= kLongest)
            break;
    }
    m_matchLength = length;
    m_matchPosition = position;
    // A full-length match: r replaces p in the tree.
    const auto node = static_cast<uint16_t>(r);
    const int parent = m_parent[p];
    m_parent[r] = static_cast<uint16_t>(parent);
    m_child[r][0] = m_child[p][0];
    m_child[r][1] = m_child[p][1];
    m_parent[m_child[p][0]] = node;
    m_parent[m_child[p][1]] = node;
    m_child[parent][m_child[parent][1] == p] = node;
    m_parent[p] = kNil;
}

void Packer::DeleteNode(int p)
{
    if (m_parent[p] == kNil)
        return;
    const auto left = [this](int node) -> uint16_t& { return m_child[node][0]; };
    const auto right = [this](int node) -> uint16_t& { return m_child[node][1]; };
    int q;
    if (right(p) == kNil) {
        q = left(p);
    } else if (left(p) == kNil) {
        q = right(p);
    } else {
        q = left(p);
        if (right(q) != kNil) {
            do {
                q = right(q);
            } while (right(q) != kNil);
            right(m_parent[q]) = left(q);
            m_parent[left(q)] = m_parent[q];
            left(q) = left(p);
            m_parent[left(p)] = static_cast<uint16_t>(q);
        }
        right(q) = right(p);
        m_parent[right(p)] = static_cast<uint16_t>(q);
    }
    const int parent = m_parent[p];
    m_parent[q] = static_cast<uint16_t>(parent);
    m_child[parent][m_child[parent][1] == p] = static_cast<uint16_t>(q);
    m_parent[p] = kNil;
}

void Packer::Run(std::span<const uint8_t> input)
{
    const uint32_t size = static_cast<uint32_t>(input.size());
    for (int i = 0; i < 4; ++i)
        m_out.push_back(static_cast<uint8_t>(size >> (8 * i)));
    if (size == 0)
        return;

    for (int root = kWindow + 1; root < kWindow + 257; ++root)
        m_child[root][1] = kNil;
    std::fill(m_parent, m_parent + kWindow, uint16_t(kNil));
    std::fill(m_text, m_text + kFirstRead, uint8_t(' '));
    int s = 0, r = kFirstRead;
    std::size_t next = 0; // next input byte
    int len = 0;
    for (; len < kLongest && next < input.size(); ++len)
        m_text[r + len] = input[next++];
    for (int i = 1; i <= kLongest; ++i)
        InsertNode(r - i);
    InsertNode(r);

    while (len > 0) {
        if (m_matchLength > len)
            m_matchLength = len;
        if (m_matchLength <= kThreshold) {
            m_matchLength = 1;
            EncodeChar(m_text[r]);
        } else {
            EncodeChar(255 - kThreshold + m_matchLength);
            EncodePosition(m_matchPosition - 1);
        }
        const int coded = m_matchLength;
        int i = 0;
        for (; i < coded && next < input.size(); ++i) {
            const uint8_t c = input[next++];
            DeleteNode(s);
            m_text[s] = c;
            if (s < kLongest - 1)
                m_text[s + kWindow] = c;
            s = (s + 1) & (kWindow - 1);
            r = (r + 1) & (kWindow - 1);
            InsertNode(r);
        }
        for (; i < coded; ++i) {
            DeleteNode(s);
            s = (s + 1) & (kWindow - 1);
            r = (r + 1) & (kWindow - 1);
            if (--len)
                InsertNode(r);
        }
    }
    EncodeEnd();
}

// ---- unpacking -------------------------------------------------------------

class Unpacker
{
public:
    explicit Unpacker(std::span<const uint8_t> stream)
        : m_in(stream)
    {
    }

    // False when the stream ends before the stated length is decoded (see kSlackBits).
    bool Run(uint32_t size, std::vector<uint8_t>& out);

private:
    // A complete stream ends with the coder's closing bits padded to a byte. The decoder
    // reads 17 bits ahead of the coder's interval, so on a complete stream it reads 8 to
    // 15 bits past the last byte; reading more means the stream was cut short.
    static constexpr std::size_t kSlackBits = 15;
    bool CutShort() const { return m_bitsRead > 8 * m_in.size() + kSlackBits; }

    // The next `count` (1..32) bits, the first as the most significant. Past the end of
    // the stream every bit reads as 1 (the closing bits' look-ahead).
    uint32_t ReadBits(int count)
    {
        if (m_bufferBits < count) {
            while (m_bufferBits <= 56) {
                const uint64_t byte = m_next < m_in.size() ? m_in[m_next++] : 0xFFu;
                m_buffer |= byte << (56 - m_bufferBits);
                m_bufferBits += 8;
            }
        }
        const auto bits = static_cast<uint32_t>(m_buffer >> (64 - count));
        m_buffer <<= count;
        m_bufferBits -= count;
        m_bitsRead += std::size_t(count);
        return bits;
    }

    // First index in 1..kSymbols with cum[index] <= x (cum falls; cum[kSymbols] is 0),
    // a bisection without branches.
    static int SearchChar(const uint32_t* cum, uint32_t x)
    {
        const uint32_t* base = cum + 1;
        std::size_t n = kSymbols;
        while (n > 1) {
            const std::size_t half = n / 2;
            base = base[half] > x ? base + half : base;
            n -= half;
        }
        return int(base - cum) + (*base > x ? 1 : 0);
    }

    // The value scaled to the symbol totals: the decoded symbol is the first with cum <= it.
    uint32_t Scaled(uint32_t total) const { return ((m_value - m_low + 1) * total - 1) / (m_high - m_low); }

    // Narrows to [upper, lower) of `total` and renormalises. The steps are those of the
    // bit-by-bit loop (while the leading bits of low and high - 1 agree: shift; then while
    // low is 01... and high - 1 is 10...: drop the second bit), taken in two batches.
    // The decoder keeps low <= value < high, so value shares the bits dropped.
    void Narrow(uint32_t upper, uint32_t lower, uint32_t total)
    {
        constexpr uint32_t kMask = kQ4 - 1;
        const uint32_t range = m_high - m_low;
        uint32_t top = m_low + range * upper / total - 1; // high - 1
        m_low += range * lower / total;
        const int same = std::countl_zero(m_low ^ top) - (32 - 17);
        if (same > 0) {
            m_low = (m_low << same) & kMask;
            top = ((top << same) | ((1u << same) - 1)) & kMask;
            m_value = ((m_value << same) & kMask) | ReadBits(same);
        }
        const int straddle = std::countl_one((m_low & ~top & (kQ2 - 1)) << 16);
        if (straddle > 0) {
            const uint32_t ones = (1u << straddle) - 1;
            m_low = (m_low & kQ2) | ((m_low << straddle) & (kQ2 - 1));
            top = (top & kQ2) | ((top << straddle) & (kQ2 - 1)) | ones;
            m_value = (m_value & kQ2) | ((m_value << straddle) & (kQ2 - 1)) | ReadBits(straddle);
        }
        m_high = top + 1;
    }
    int DecodeChar()
    {
        const uint32_t* cum = m_model.cum;
        const int k = SearchChar(cum, Scaled(cum[0]));
        Narrow(cum[k - 1], cum[k], cum[0]);
        return k;
    }
    // Position + 1.
    int DecodePosition()
    {
        const uint32_t x = std::min(Scaled(kPositionTotal), kPositionTotal - 1);
        const int k = m_positionOf[x];
        Narrow(kPositionCum[k - 1], kPositionCum[k], kPositionTotal);
        return k;
    }

    std::span<const uint8_t> m_in;
    std::size_t m_next = 0;
    std::size_t m_bitsRead = 0;
    uint64_t m_buffer = 0; // the next m_bufferBits bits, most significant first
    int m_bufferBits = 0;
    const std::array<uint16_t, kPositionTotal>& m_positionOf = PositionOfCum();
    CharModel m_model;
    uint32_t m_low = 0, m_high = kQ4, m_value = 0;
    uint8_t m_text[kWindow] = {};
};

bool Unpacker::Run(uint32_t size, std::vector<uint8_t>& out)
{
    m_value = ReadBits(17);
    std::fill(m_text, m_text + kFirstRead, uint8_t(' '));
    int r = kFirstRead;
    // Reserve step by step: a corrupt header must not reserve memory the stream cannot fill.
    out.reserve(std::min<std::size_t>(size, std::size_t(64) << 20));
    while (out.size() < size) {
        if (CutShort())
            return false;
        const int sym = DecodeChar();
        const int ch = m_model.byteOf[sym];
        m_model.Update(sym);
        if (ch < 256) {
            out.push_back(static_cast<uint8_t>(ch));
            m_text[r] = static_cast<uint8_t>(ch);
            r = (r + 1) & (kWindow - 1);
            continue;
        }
        // DecodePosition() returns position + 1, so `from` is r - position - 1.
        const int from = r - DecodePosition();
        const std::size_t length = std::min<std::size_t>(ch - 255 + kThreshold, size - out.size());
        for (std::size_t k = 0; k < length; ++k) {
            const uint8_t c = m_text[(from + int(k)) & (kWindow - 1)];
            out.push_back(c);
            m_text[r] = c;
            r = (r + 1) & (kWindow - 1);
        }
    }
    return !CutShort();
}

bool ReadWholeFile(const QString& path, std::vector<uint8_t>& bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray data = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return false;
    bytes.assign(data.begin(), data.end());
    return true;
}

} // namespace

std::vector<uint8_t> LzariPack(std::span<const uint8_t> input)
{
    std::vector<uint8_t> out;
    out.reserve(input.size() / 2 + 16);
    // About 70 KB of state: on the heap, fresh for every call.
    auto packer = std::make_unique<Packer>(out);
    packer->Run(input);
    return out;
}

namespace {

// The length a packed stream states in its 4-byte header; nothing when the
// header is missing or states more than maxOutputBytes.
std::optional<uint32_t> StatedLength(std::span<const uint8_t> packed, std::size_t maxOutputBytes)
{
    if (packed.size() < 4)
        return std::nullopt;
    const uint32_t size
        = uint32_t(packed[0]) | uint32_t(packed[1]) << 8 | uint32_t(packed[2]) << 16 | uint32_t(packed[3]) << 24;
    if (size > maxOutputBytes)
        return std::nullopt;
    return size;
}

// Decodes the first `wanted` bytes of the stream; false (and nothing) when the
// stream ends before them.
bool UnpackFirst(std::span<const uint8_t> packed, uint32_t wanted, std::vector<uint8_t>& output)
{
    if (wanted == 0)
        return true;
    auto unpacker = std::make_unique<Unpacker>(packed.subspan(4));
    if (!unpacker->Run(wanted, output)) {
        output.clear();
        return false;
    }
    return true;
}

} // namespace

bool LzariUnpack(std::span<const uint8_t> packed, std::vector<uint8_t>& output, std::size_t maxOutputBytes)
{
    output.clear();
    const std::optional<uint32_t> size = StatedLength(packed, maxOutputBytes);
    return size && UnpackFirst(packed, *size, output);
}

int LzariFile(const QString& inputPath, const QString& outputPath, bool pack, std::size_t maxOutputBytes)
{
    std::vector<uint8_t> input;
    if (!ReadWholeFile(inputPath, input))
        return 0;
    if (pack && input.size() > kLzariNoLimit)
        return 0; // the 4-byte header cannot state the length
    QFile output(outputPath);
    if (!output.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return 0;
    std::vector<uint8_t> result;
    bool ok = true;
    if (pack)
        result = LzariPack(input);
    else
        ok = LzariUnpack(input, result, maxOutputBytes);
    if (!result.empty()) {
        const qint64 written = output.write(reinterpret_cast<const char*>(result.data()), qint64(result.size()));
        ok = ok && written == qint64(result.size());
    }
    output.close();
    return ok && output.error() == QFileDevice::NoError ? 1 : 0;
}

bool LzariUnpackPrefix(std::span<const uint8_t> packed, std::size_t prefixBytes, std::vector<uint8_t>& output,
    std::size_t maxOutputBytes, std::size_t* statedBytes)
{
    output.clear();
    const std::optional<uint32_t> size = StatedLength(packed, maxOutputBytes);
    if (!size)
        return false;
    if (statedBytes)
        *statedBytes = *size;
    // A shorter target length only cuts the last match short: what is decoded
    // up to there is the same as in a full run.
    return UnpackFirst(packed, static_cast<uint32_t>(std::min<std::size_t>(*size, prefixBytes)), output);
}

} // namespace helvor
