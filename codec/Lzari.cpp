#include "Lzari.h"

#include <QFile>
#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>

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
struct PositionModel
{
    uint32_t cum[kWindow + 1];
    PositionModel()
    {
        cum[kWindow] = 0;
        for (int i = kWindow; i >= 1; --i)
            cum[i - 1] = cum[i] + 10000 / (i + 200);
    }
};
const PositionModel& Positions()
{
    static const PositionModel model;
    return model;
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
        int lo = 1, hi = sym;
        while (lo < hi) {
            const int mid = (lo + hi) / 2;
            if (freq[mid] > f)
                lo = mid + 1;
            else
                hi = mid;
        }
        int i = lo;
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
    void PutBit(unsigned bit)
    {
        if (bit)
            m_bitBuffer |= m_bitMask;
        m_bitMask >>= 1;
        if (!m_bitMask) {
            m_out.push_back(static_cast<uint8_t>(m_bitBuffer));
            m_bitBuffer = 0;
            m_bitMask = 0x80;
        }
    }
    void Output(unsigned bit)
    {
        PutBit(bit);
        for (; m_shifts > 0; --m_shifts)
            PutBit(!bit);
    }
    void Narrow(const uint32_t* cum, int k)
    {
        const uint32_t range = m_high - m_low;
        m_high = m_low + range * cum[k - 1] / cum[0];
        m_low += range * cum[k] / cum[0];
        for (;;) {
            if (m_high <= kQ2) {
                Output(0);
            } else if (m_low >= kQ2) {
                Output(1);
                m_low -= kQ2;
                m_high -= kQ2;
            } else if (m_low >= kQ1 && m_high <= kQ3) {
                ++m_shifts;
                m_low -= kQ1;
                m_high -= kQ1;
            } else {
                break;
            }
            m_low += m_low;
            m_high += m_high;
        }
    }
    void EncodeChar(int ch)
    {
        const int sym = m_model.symOf[ch];
        Narrow(m_model.cum, sym);
        m_model.Update(sym);
    }
    void EncodePosition(int position) { Narrow(m_positions.cum, position + 1); }
    void EncodeEnd()
    {
        ++m_shifts;
        Output(m_low < kQ1 ? 0 : 1);
        for (int i = 0; i < 7; ++i)
            PutBit(0);
    }

    void InsertNode(int r);
    void DeleteNode(int p);

    std::vector<uint8_t>& m_out;
    const PositionModel& m_positions = Positions();
    CharModel m_model;
    uint32_t m_low = 0, m_high = kQ4;
    int m_shifts = 0;
    unsigned m_bitBuffer = 0, m_bitMask = 0x80;

    // Bytes beyond the input start as 0: they take part in comparisons near the end.
    uint8_t m_text[kWindow + kLongest - 1] = {};
    int m_left[kWindow + 1] = {};
    int m_right[kWindow + 257] = {};
    int m_parent[kWindow + 1] = {};
    int m_matchPosition = 0, m_matchLength = 0;
};

// First index in 1..F-1 where the strings differ (F when none); `cmp` gets the sign of
// that difference. Eight bytes at a time: the window holds every byte up to index F - 1.
int FirstDifference(const uint8_t* key, const uint8_t* other, int& cmp)
{
    int i = 1;
    for (; i + 8 <= kLongest; i += 8) {
        uint64_t a, b;
        std::memcpy(&a, key + i, 8);
        std::memcpy(&b, other + i, 8);
        if (a != b) {
            if constexpr (std::endian::native == std::endian::little)
                i += std::countr_zero(a ^ b) / 8;
            else
                i += std::countl_zero(a ^ b) / 8;
            cmp = int(key[i]) - int(other[i]);
            return i;
        }
    }
    for (; i < kLongest; ++i) {
        if (key[i] != other[i]) {
            cmp = int(key[i]) - int(other[i]);
            return i;
        }
    }
    cmp = 0;
    return kLongest;
}

void Packer::InsertNode(int r)
{
    int cmp = 1;
    const uint8_t* key = &m_text[r];
    int p = kWindow + 1 + key[0];
    m_right[r] = m_left[r] = kNil;
    m_matchLength = 0;
    for (;;) {
        int* link = cmp >= 0 ? &m_right[p] : &m_left[p];
        if (*link == kNil) {
            *link = r;
            m_parent[r] = p;
            return;
        }
        p = *link;
        const int i = FirstDifference(key, &m_text[p], cmp);
        if (i > kThreshold) {
            if (i > m_matchLength) {
                m_matchPosition = (r - p) & (kWindow - 1);
                m_matchLength = i;
                if (i >= kLongest)
                    break;
            } else if (i == m_matchLength) {
                m_matchPosition = std::min(m_matchPosition, (r - p) & (kWindow - 1));
            }
        }
    }
    // A full-length match: r replaces p in the tree.
    m_parent[r] = m_parent[p];
    m_left[r] = m_left[p];
    m_right[r] = m_right[p];
    m_parent[m_left[p]] = r;
    m_parent[m_right[p]] = r;
    if (m_right[m_parent[p]] == p)
        m_right[m_parent[p]] = r;
    else
        m_left[m_parent[p]] = r;
    m_parent[p] = kNil;
}

void Packer::DeleteNode(int p)
{
    if (m_parent[p] == kNil)
        return;
    int q;
    if (m_right[p] == kNil) {
        q = m_left[p];
    } else if (m_left[p] == kNil) {
        q = m_right[p];
    } else {
        q = m_left[p];
        if (m_right[q] != kNil) {
            do {
                q = m_right[q];
            } while (m_right[q] != kNil);
            m_right[m_parent[q]] = m_left[q];
            m_parent[m_left[q]] = m_parent[q];
            m_left[q] = m_left[p];
            m_parent[m_left[p]] = q;
        }
        m_right[q] = m_right[p];
        m_parent[m_right[p]] = q;
    }
    m_parent[q] = m_parent[p];
    if (m_right[m_parent[p]] == p)
        m_right[m_parent[p]] = q;
    else
        m_left[m_parent[p]] = q;
    m_parent[p] = kNil;
}

void Packer::Run(std::span<const uint8_t> input)
{
    const uint32_t size = static_cast<uint32_t>(input.size());
    for (int i = 0; i < 4; ++i)
        m_out.push_back(static_cast<uint8_t>(size >> (8 * i)));
    if (size == 0)
        return;

    std::fill(m_right + kWindow + 1, m_right + kWindow + 257, kNil);
    std::fill(m_parent, m_parent + kWindow, kNil);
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

    void Run(uint32_t size, std::vector<uint8_t>& out);

private:
    // Past the end of the stream every bit reads as 1.
    unsigned GetBit()
    {
        m_bitMask >>= 1;
        if (!m_bitMask) {
            m_bitBuffer = m_next < m_in.size() ? m_in[m_next++] : 0xFFu;
            m_bitMask = 0x80;
        }
        return (m_bitBuffer & m_bitMask) != 0;
    }
    // Largest index in 1..count with cum[index] <= x, cum falling.
    static int Search(const uint32_t* cum, int count, uint32_t x)
    {
        int lo = 1, hi = count;
        while (lo < hi) {
            const int mid = (lo + hi) / 2;
            if (cum[mid] > x)
                lo = mid + 1;
            else
                hi = mid;
        }
        return lo;
    }
    int Decode(const uint32_t* cum, int count)
    {
        const uint32_t range = m_high - m_low;
        const int k = Search(cum, count, ((m_value - m_low + 1) * cum[0] - 1) / range);
        m_high = m_low + range * cum[k - 1] / cum[0];
        m_low += range * cum[k] / cum[0];
        for (;;) {
            if (m_low >= kQ2) {
                m_value -= kQ2;
                m_low -= kQ2;
                m_high -= kQ2;
            } else if (m_low >= kQ1 && m_high <= kQ3) {
                m_value -= kQ1;
                m_low -= kQ1;
                m_high -= kQ1;
            } else if (m_high > kQ2) {
                break;
            }
            m_low += m_low;
            m_high += m_high;
            m_value = 2 * m_value + GetBit();
        }
        return k;
    }

    std::span<const uint8_t> m_in;
    std::size_t m_next = 0;
    const PositionModel& m_positions = Positions();
    CharModel m_model;
    uint32_t m_low = 0, m_high = kQ4, m_value = 0;
    unsigned m_bitBuffer = 0, m_bitMask = 0;
    uint8_t m_text[kWindow] = {};
};

void Unpacker::Run(uint32_t size, std::vector<uint8_t>& out)
{
    for (int i = 0; i < 17; ++i)
        m_value = 2 * m_value + GetBit();
    std::fill(m_text, m_text + kFirstRead, uint8_t(' '));
    int r = kFirstRead;
    // Reserve step by step: a corrupt header must not reserve memory the stream cannot fill.
    out.reserve(std::min<std::size_t>(size, std::size_t(64) << 20));
    while (out.size() < size) {
        const int sym = Decode(m_model.cum, kSymbols);
        const int ch = m_model.byteOf[sym];
        m_model.Update(sym);
        if (ch < 256) {
            out.push_back(static_cast<uint8_t>(ch));
            m_text[r] = static_cast<uint8_t>(ch);
            r = (r + 1) & (kWindow - 1);
            continue;
        }
        const int from = r - Decode(m_positions.cum, kWindow);
        // Decode() returned position + 1, so `from` is r - position - 1.
        const std::size_t length = std::min<std::size_t>(ch - 255 + kThreshold, size - out.size());
        for (std::size_t k = 0; k < length; ++k) {
            const uint8_t c = m_text[(from + int(k)) & (kWindow - 1)];
            out.push_back(c);
            m_text[r] = c;
            r = (r + 1) & (kWindow - 1);
        }
    }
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

bool LzariUnpack(std::span<const uint8_t> packed, std::vector<uint8_t>& output, std::size_t maxOutputBytes)
{
    output.clear();
    if (packed.size() < 4)
        return false;
    const uint32_t size
        = uint32_t(packed[0]) | uint32_t(packed[1]) << 8 | uint32_t(packed[2]) << 16 | uint32_t(packed[3]) << 24;
    if (size > maxOutputBytes)
        return false;
    if (size == 0)
        return true;
    auto unpacker = std::make_unique<Unpacker>(packed.subspan(4));
    unpacker->Run(size, output);
    return true;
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
    if (packed.size() < 4)
        return false;
    const uint32_t size
        = uint32_t(packed[0]) | uint32_t(packed[1]) << 8 | uint32_t(packed[2]) << 16 | uint32_t(packed[3]) << 24;
    if (size > maxOutputBytes)
        return false;
    if (statedBytes)
        *statedBytes = size;
    const auto wanted = static_cast<uint32_t>(std::min<std::size_t>(size, prefixBytes));
    if (wanted == 0)
        return true;
    // A shorter target length only cuts the last match short: what is decoded
    // up to there is the same as in a full run.
    auto unpacker = std::make_unique<Unpacker>(packed.subspan(4));
    unpacker->Run(wanted, output);
    return true;
}

} // namespace helvor
