#pragma once
// Pieces of the signal-quality measures that stand on their own: the median,
// the beats of the main shape and the baseline of a residual signal.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace helvor::quality {

constexpr int kQrsHalfWidth = 60; // samples each side of the R peak
constexpr int kBeatBefore = 250, kBeatAfter = 450; // samples compared beat to beat
constexpr int kBin = 20; // samples averaged for the baseline (a whole period of 50 Hz)
constexpr std::size_t kWanderFit = 45; // bins each side: the baseline below 0.7 Hz

// The median (of an even count, the mean of the middle two); 0 when empty.
// Reorders the values.
float Median(std::vector<float>& a);

// The beats of the main shape, of beats cut from kBeatBefore before to
// kBeatAfter after their R peak: those whose QRS (±kQrsHalfWidth) lies
// within three times the typical distance of the beat closest to all others
// (the medoid), the typical distance being the median over the nearer half
// of the beats. Under noise alone every distance is alike and every beat
// stays; a second shape stands several times further off. Fewer than three
// left: all stay. The indices of the beats kept, nearest to the medoid first.
std::vector<std::size_t> MainFamily(const std::vector<std::vector<float>>& aShapes);

// The baseline of a residual signal: in bins of kBin samples, a quadratic
// fitted by least squares over the bins within nFitHalf, taken at the bin's
// centre, between centres by a straight line. Fitted wholly over kWanderFit,
// it passes 97 % of 0.3 Hz, half of 0.7 Hz and a tenth or less above 1 Hz:
// breathing and the body's movements are kept, muscle tremor and most of the
// electrodes' movement are not. One value per sample (the bins past the last whole one take the last fit). Samples
// flagged in aSkip (the QRS complexes) are left out of the fit.
std::vector<float> Baseline(
    const std::vector<float>& r, std::size_t nFitHalf, const std::vector<std::uint8_t>& aSkip);

// The fast band of a signal, about 10 to 45 Hz, where muscle tremor lies and
// the ECG outside its QRS has next to nothing: the mean over nPeriod samples
// less the mean over 3·nPeriod, both centred on the same point. With nPeriod
// one period of the mains (20 samples for 50 Hz, 17 for 60 Hz), both means
// have nulls at the mains frequency and its harmonics, so mains is not taken
// for muscle. Gains for nPeriod 20: 2 Hz 0.02, 10 Hz 0.43, 20 Hz 0.91, 30 Hz
// 0.61, 50 and 100 Hz 0. Within 3·nPeriod/2 of either end, where the longer
// mean does not fit, the band is 0.
std::vector<float> FastBand(const std::vector<float>& r, int nPeriod);

} // namespace helvor::quality
