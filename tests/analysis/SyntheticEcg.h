#pragma once
// A synthetic lead at 1000 samples per second: P, QRS and T as Gaussian
// bumps on mid-scale 2048, beats at given R positions and shapes.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace helvor::test {

struct SynthBeat
{
    int nR; // R peak, samples
    double fAmplitude; // QRS height, levels (negative: downward)
    double fWidth = 10; // QRS Gaussian sigma, samples
    bool bWithP = true; // ectopic ventricular beats have no P wave
};

inline std::vector<std::uint16_t> SynthesiseEcg(int nLength, const std::vector<SynthBeat>& aBeats)
{
    std::vector<double> a(nLength, 2048.0);
    auto bump = [&](int nAt, double fHeight, double fSigma) {
        for (int i = std::max(0, nAt - static_cast<int>(5 * fSigma));
             i < std::min(nLength, nAt + static_cast<int>(5 * fSigma)); ++i)
            a[i] += fHeight * std::exp(-0.5 * (i - nAt) * (i - nAt) / (fSigma * fSigma));
    };
    for (const SynthBeat& b : aBeats) {
        if (b.bWithP)
            bump(b.nR - 160, 60, 20);
        bump(b.nR, b.fAmplitude, b.fWidth);
        bump(b.nR + 280, b.fAmplitude > 0 ? 150 : -150, 40);
    }
    std::vector<std::uint16_t> out(nLength);
    for (int i = 0; i < nLength; ++i)
        out[i] = static_cast<std::uint16_t>(std::lround(std::clamp(a[i], 0.0, 4095.0)));
    return out;
}

// Regular rhythm: R peaks every nRR samples from nFirst on.
inline std::vector<SynthBeat> RegularBeats(int nLength, int nRR = 800, int nFirst = 400, double fAmplitude = 700)
{
    std::vector<SynthBeat> a;
    for (int r = nFirst; r < nLength - 400; r += nRR)
        a.push_back({r, fAmplitude});
    return a;
}

} // namespace helvor::test
