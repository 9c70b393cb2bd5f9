#pragma once
// The models LZARI's packer and unpacker share: the window and match sizes,
// the fixed position model and the adaptive character model. Inside the codec only.

#include <array>
#include <cstdint>

namespace helvor::lzari {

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

} // namespace helvor::lzari
