#include "analysis/SignalQuality.h"

#include "analysis/BeatDetectorBinding.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>

namespace helvor {

namespace {
constexpr int kRailLow = 0, kRailHigh = 4095;
constexpr int kFlatLevels = 20; // 0.05 mV
constexpr double kPinnedShare = 0.9;
constexpr int kQrsHalfWidth = 60; // samples each side of the R peak
constexpr int kBeatBefore = 250, kBeatAfter = 450; // samples compared beat to beat
constexpr int kEdge = 20; // samples at each end of a beat that set its trend
constexpr float kMinQrs = 40; // levels (0.1 mV): below this there is no QRS to speak of

// Fair and poor thresholds, in each measure's own unit (see the header).
struct Thresholds
{
    float fFair, fPoor;
};
constexpr std::array<Thresholds, kQualityMeasures> kThresholds {{
    {1e-6f, 0.25f}, // contact: share of flat or pinned blocks
    {0.001f, 0.01f}, // clipping: share of samples at a rail
    {0.3f, 0.6f}, // wander: baseline change per second / QRS
    {0.05f, 0.15f}, // mains: peak-to-peak / QRS
    {0.06f, 0.12f}, // noise: residual RMS / QRS
    {1.0f, 2.0f}, // rhythm: graded directly, 1 = fair, 2 = poor
}};

Grade GradeOf(int nMeasure, float fValue)
{
    const Thresholds& t = kThresholds[static_cast<std::size_t>(nMeasure)];
    if (fValue >= t.fPoor)
        return Grade::Poor;
    return fValue >= t.fFair ? Grade::Fair : Grade::Good;
}

float Median(std::vector<float>& a)
{
    if (a.empty())
        return 0;
    const auto mid = a.begin() + static_cast<std::ptrdiff_t>(a.size() / 2);
    std::nth_element(a.begin(), mid, a.end());
    float m = *mid;
    if (a.size() % 2 == 0)
        m = (m + *std::max_element(a.begin(), mid)) / 2;
    return m;
}

// The beats of the main shape: those whose QRS (±kQrsHalfWidth) lies
// within three times the typical distance of the beat closest to all others
// (the medoid), the typical distance being the median over the nearer half
// of the beats. Under noise alone every distance is alike and every beat
// stays; a second shape stands several times further off. Fewer than three
// left: all stay. The indices of the beats kept.
std::vector<std::size_t> MainFamily(const std::vector<std::vector<float>>& aShapes)
{
    const std::size_t n = aShapes.size();
    std::vector<float> dist(n * n, 0.0f);
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t j = i + 1; j < n; ++j) {
            // Of the difference, only its shape: a level shift is the baseline's.
            double sum = 0, sq = 0;
            for (int k = kBeatBefore - kQrsHalfWidth; k <= kBeatBefore + kQrsHalfWidth; ++k) {
                const double x = aShapes[i][static_cast<std::size_t>(k)] - aShapes[j][static_cast<std::size_t>(k)];
                sum += x;
                sq += x * x;
            }
            sq -= sum * sum / (2 * kQrsHalfWidth + 1);
            dist[i * n + j] = dist[j * n + i] = static_cast<float>(std::sqrt(std::max(0.0, sq)));
        }
    }
    std::size_t medoid = 0;
    double best = -1;
    for (std::size_t i = 0; i < n; ++i) {
        double sum = 0;
        for (std::size_t j = 0; j < n; ++j)
            sum += dist[i * n + j];
        if (best < 0 || sum < best) {
            best = sum;
            medoid = i;
        }
    }
    std::vector<float> row(dist.begin() + static_cast<std::ptrdiff_t>(medoid * n),
        dist.begin() + static_cast<std::ptrdiff_t>((medoid + 1) * n));
    std::sort(row.begin(), row.end()); // row[0] is the medoid itself
    std::vector<float> nearer(row.begin() + 1, row.begin() + 1 + static_cast<std::ptrdiff_t>(n / 2));
    const float limit = 3 * Median(nearer);
    std::vector<std::size_t> family, all;
    for (std::size_t j = 0; j < n; ++j) {
        all.push_back(j);
        if (dist[medoid * n + j] <= limit)
            family.push_back(j);
    }
    return family.size() >= 3 ? family : all;
}
} // namespace

const char* GradeName(Grade grade)
{
    switch (grade) {
    case Grade::Good:
        return "good";
    case Grade::Fair:
        return "fair";
    case Grade::Poor:
        break;
    }
    return "poor";
}

const char* QualityMeasureName(int nMeasure)
{
    static constexpr const char* kNames[] = {"contact", "clipping", "wander", "mains", "noise", "rhythm"};
    return nMeasure >= 0 && nMeasure < kQualityMeasures ? kNames[nMeasure] : "overall";
}

CSignalQuality::CSignalQuality(int nWindowBlocks, int nMainsHz)
    : m_nWindowBlocks(std::max(2, nWindowBlocks))
    , m_nRing(static_cast<std::int64_t>(m_nWindowBlocks + 1) * kBlock)
    , m_aRing(static_cast<std::size_t>(m_nRing), 2048)
{
    SetMainsHz(nMainsHz);
}

void CSignalQuality::SetMainsHz(int nMainsHz)
{
    m_nMainsHz = nMainsHz == 60 ? 60 : 50;
    // A block holds whole periods of either frequency: 25 of 50 Hz, 30 of 60 Hz.
    m_fGoertzelCoeff = 2 * std::cos(2 * std::numbers::pi * m_nMainsHz / 1000.0);
}

void CSignalQuality::Reset()
{
    m_nFed = 0;
    m_nInBlock = 0;
    m_fS1 = m_fS2 = 0;
    m_blocks.clear();
    m_beats.clear();
    m_grades = {};
    m_bHaveGrades = false;
}

bool CSignalQuality::Feed(std::uint16_t nSample)
{
    m_aRing[static_cast<std::size_t>(m_nFed % m_nRing)] = nSample;
    ++m_nFed;
    m_aBlock[static_cast<std::size_t>(m_nInBlock++)] = nSample;
    const double s = (nSample - 2048) + m_fGoertzelCoeff * m_fS1 - m_fS2;
    m_fS2 = m_fS1;
    m_fS1 = s;
    if (m_nInBlock < kBlock)
        return false;
    EndBlock();
    return m_bHaveGrades;
}

void CSignalQuality::NoteBeat(int nLag, bool bAccepted)
{
    const std::int64_t nAt = m_nFed - 1 - std::max(0, nLag);
    if (nAt >= 0)
        m_beats.push_back({nAt, bAccepted});
}

void CSignalQuality::EndBlock()
{
    Block b;
    const auto [lo, hi] = std::minmax_element(m_aBlock.begin(), m_aBlock.end());
    b.nMin = *lo;
    b.nMax = *hi;
    b.nRails = static_cast<int>(
        std::count_if(m_aBlock.begin(), m_aBlock.end(), [](std::uint16_t v) { return v <= kRailLow || v >= kRailHigh; }));
    std::array<std::uint16_t, kBlock> sorted = m_aBlock;
    std::nth_element(sorted.begin(), sorted.begin() + kBlock / 2, sorted.end());
    b.fMedian = sorted[kBlock / 2];
    const double power = m_fS1 * m_fS1 + m_fS2 * m_fS2 - m_fGoertzelCoeff * m_fS1 * m_fS2;
    b.fMainsAmplitude = static_cast<float>(2.0 * std::sqrt(std::max(0.0, power)) / kBlock);
    m_fS1 = m_fS2 = 0;
    m_nInBlock = 0;

    m_blocks.push_back(b);
    while (static_cast<int>(m_blocks.size()) > m_nWindowBlocks + 1)
        m_blocks.pop_front();
    const std::int64_t nWindowStart = m_nFed - static_cast<std::int64_t>(m_nWindowBlocks) * kBlock;
    while (!m_beats.empty() && m_beats.front().nAt < nWindowStart)
        m_beats.pop_front();
    if (static_cast<int>(m_blocks.size()) >= m_nWindowBlocks)
        Evaluate();
}

float CSignalQuality::QrsAmplitude(const std::vector<std::int64_t>& aBeats) const
{
    const std::int64_t nFirst = m_nFed - static_cast<std::int64_t>(m_nWindowBlocks) * kBlock;
    std::vector<float> a;
    for (std::int64_t r : aBeats) {
        if (r - kQrsHalfWidth < nFirst || r + kQrsHalfWidth >= m_nFed)
            continue;
        float lo = At(r), hi = lo;
        for (std::int64_t n = r - kQrsHalfWidth; n <= r + kQrsHalfWidth; ++n) {
            lo = std::min(lo, At(n));
            hi = std::max(hi, At(n));
        }
        a.push_back(hi - lo);
    }
    if (a.size() >= 2)
        return Median(a);
    // Without beats: the upper quartile of the blocks' peak-to-peak.
    std::vector<float> p2p;
    for (std::size_t k = m_blocks.size() - static_cast<std::size_t>(m_nWindowBlocks); k < m_blocks.size(); ++k)
        p2p.push_back(float(m_blocks[k].nMax - m_blocks[k].nMin));
    std::sort(p2p.begin(), p2p.end());
    return p2p[p2p.size() * 3 / 4];
}

bool CSignalQuality::CompareBeats(const std::vector<std::int64_t>& aBeats, float& fQrs, float& fResidual) const
{
    const std::int64_t nFirst = m_nFed - static_cast<std::int64_t>(m_nWindowBlocks) * kBlock;
    constexpr int kLength = kBeatBefore + kBeatAfter;
    std::vector<std::vector<float>> aShapes;
    for (std::int64_t r : aBeats) {
        if (r - kBeatBefore < nFirst || r + kBeatAfter > m_nFed)
            continue;
        std::vector<float> shape(kLength);
        for (int k = 0; k < kLength; ++k)
            shape[static_cast<std::size_t>(k)] = At(r - kBeatBefore + k);
        // The straight line through the means of both ends is the beat's own baseline.
        float a = 0, b = 0;
        for (int k = 0; k < kEdge; ++k) {
            a += shape[static_cast<std::size_t>(k)];
            b += shape[static_cast<std::size_t>(kLength - 1 - k)];
        }
        a /= kEdge;
        b /= kEdge;
        const float slope = (b - a) / float(kLength - kEdge);
        for (int k = 0; k < kLength; ++k)
            shape[static_cast<std::size_t>(k)] -= a + slope * float(k - kEdge / 2);
        aShapes.push_back(std::move(shape));
    }
    if (aShapes.size() < 3)
        return false;
    // The median beat of the main shape: what the beats repeat. Its QRS is
    // the QRS amplitude, little swayed by noise; what each beat adds to it is
    // noise. Beats of another shape (ventricular or fused beats that the
    // detector let into its family) would bend the median beat and make every
    // beat look noisy: the median beat is taken over the beats whose QRS is
    // like that of the beat most like all others. The median of all beats'
    // own residuals: noise touches every beat, a beat of another shape only
    // itself.
    const std::vector<std::size_t> family = MainFamily(aShapes);
    std::vector<double> aSquares(aShapes.size(), 0.0);
    float lo = 0, hi = 0;
    std::vector<float> column(family.size());
    for (int k = 0; k < kLength; ++k) {
        for (std::size_t j = 0; j < family.size(); ++j)
            column[j] = aShapes[family[j]][static_cast<std::size_t>(k)];
        const float m = Median(column);
        if (std::abs(k - kBeatBefore) <= kQrsHalfWidth) {
            lo = k == kBeatBefore - kQrsHalfWidth ? m : std::min(lo, m);
            hi = k == kBeatBefore - kQrsHalfWidth ? m : std::max(hi, m);
        }
        for (std::size_t j = 0; j < aShapes.size(); ++j) {
            const double d = aShapes[j][static_cast<std::size_t>(k)] - m;
            aSquares[j] += d * d;
        }
    }
    std::vector<float> aResiduals;
    for (double sq : aSquares)
        aResiduals.push_back(static_cast<float>(std::sqrt(sq / kLength)));
    fQrs = hi - lo;
    fResidual = Median(aResiduals);
    return true;
}

void CSignalQuality::Evaluate()
{
    const std::size_t nFirstBlock = m_blocks.size() - static_cast<std::size_t>(m_nWindowBlocks);
    std::array<float, kQualityMeasures> v {};

    // Contact and clipping.
    const auto lost = [](const Block& b) { return b.nMax - b.nMin < kFlatLevels || b.nRails >= kPinnedShare * kBlock; };
    int nBad = 0, nRails = 0;
    for (std::size_t k = nFirstBlock; k < m_blocks.size(); ++k) {
        const Block& b = m_blocks[k];
        nRails += b.nRails;
        if (lost(b))
            ++nBad;
    }
    v[kContact] = float(nBad) / float(m_nWindowBlocks);
    v[kClipping] = float(nRails) / float(m_nWindowBlocks * kBlock);

    // The beats of the window; those of the dominant family when there are enough.
    std::vector<std::int64_t> aAll, aTypical;
    for (const Beat& beat : m_beats) {
        aAll.push_back(beat.nAt);
        if (beat.bAccepted)
            aTypical.push_back(beat.nAt);
    }
    const std::vector<std::int64_t>& aBeats = aTypical.size() >= 3 ? aTypical : aAll;
    float fQrs = 0, fResidual = 0;
    const bool bCompared = CompareBeats(aBeats, fQrs, fResidual);
    if (!bCompared)
        fQrs = QrsAmplitude(aBeats);
    fQrs = std::max(kMinQrs, fQrs);

    // Wander: the baseline's largest change per second, from one second's
    // baseline (two block medians) to the second but one after it; faster
    // swings average out and count as noise.
    float fWander = 0;
    const auto second = [&](std::size_t k) { return (m_blocks[k].fMedian + m_blocks[k - 1].fMedian) / 2; };
    for (std::size_t k = std::max<std::size_t>(nFirstBlock + 4, 5); k < m_blocks.size(); ++k)
        fWander = std::max(fWander, std::abs(second(k) - second(k - 4)) / 2);
    v[kWander] = fWander / fQrs;

    // Mains: the median block's amplitude, so that a block with a QRS in it
    // does not count its own 50 Hz share.
    std::vector<float> mains;
    for (std::size_t k = nFirstBlock; k < m_blocks.size(); ++k)
        mains.push_back(m_blocks[k].fMainsAmplitude);
    v[kMains] = 2 * Median(mains) / fQrs;

    v[kNoise] = bCompared ? fResidual / fQrs : kThresholds[kNoise].fFair;

    // Rhythm.
    float fRhythm = 0;
    if (m_bRhythm) {
        const std::size_t nRejected = aAll.size() - aTypical.size();
        const bool bRecentBeat = !aAll.empty() && m_nFed - aAll.back() <= 3000;
        std::vector<float> rr;
        for (std::size_t k = 1; k < aTypical.size(); ++k)
            rr.push_back(float(aTypical[k] - aTypical[k - 1]));
        float cv = 0;
        if (rr.size() >= 2) {
            float mean = 0, var = 0;
            for (float x : rr)
                mean += x;
            mean /= float(rr.size());
            for (float x : rr)
                var += (x - mean) * (x - mean);
            cv = std::sqrt(var / float(rr.size())) / mean;
        }
        if (!bRecentBeat || aTypical.size() * 2 < aAll.size())
            fRhythm = 2;
        else if (nRejected > 0 || cv > 0.15f)
            fRhythm = 1;
    }
    v[kRhythm] = fRhythm;

    QualityGrades g;
    float fWorst = 0;
    for (int m = 0; m < kQualityMeasures; ++m) {
        const auto i = static_cast<std::size_t>(m);
        g.aGrade[i] = GradeOf(m, v[i]);
        g.aSeverity[i] = v[i] / kThresholds[i].fFair;
        g.overall = std::max(g.overall, g.aGrade[i]);
    }
    // The cause, in the order of what to mend first: a lost electrode makes
    // every other measure meaningless; wander, mains or noise (the one
    // furthest past its threshold) usually drive the signal into the rails,
    // so clipping is named only without them; the rhythm last.
    const auto bad = [&](int m) { return g.aGrade[static_cast<std::size_t>(m)] != Grade::Good; };
    const auto severity = [&](int m) { return g.aSeverity[static_cast<std::size_t>(m)]; };
    // A flat or pinned stretch is a lost electrode when the window ends in it
    // (an electrode that came off stays off) or the baseline stood still; a
    // baseline that swings into a rail and comes back out is wander.
    if (bad(kContact) && (lost(m_blocks.back()) || !bad(kWander))) {
        g.nCause = kContact;
    } else if (bad(kContact)) {
        // The swing itself is the cause; beats cut off at the rails also
        // spoil the noise measure, so that is not named over it.
        g.nCause = kWander;
    } else {
        for (int m : {kWander, kMains, kNoise}) {
            if (bad(m) && severity(m) > fWorst) {
                fWorst = severity(m);
                g.nCause = m;
            }
        }
        if (g.nCause < 0)
            g.nCause = bad(kClipping) ? kClipping : bad(kRhythm) ? kRhythm : -1;
    }
    m_grades = g;
    m_bHaveGrades = true;
}

bool CQualityTap::IsRRPeak(int nSample, int& nLag)
{
    if (m_meter.Feed(static_cast<std::uint16_t>(std::clamp(nSample, 0, 4095))))
        ++m_nRenewals;
    const bool bPeak = m_detector.IsRRPeak(nSample, nLag);
    m_nLag = bPeak ? nLag : -1;
    return bPeak;
}

bool CQualityTap::IsAccepted()
{
    const bool bAccepted = m_detector.IsAccepted();
    if (m_nLag >= 0)
        m_meter.NoteBeat(m_nLag, bAccepted);
    m_nLag = -1;
    return bAccepted;
}

int CQualityTap::TakeRenewals()
{
    return std::exchange(m_nRenewals, 0);
}

std::vector<QualityWindow> AssessQuality(std::span<const std::uint16_t> aSamples, int nWindowSeconds, int nMainsHz)
{
    std::vector<QualityWindow> out;
    const int nBlocks = std::max(1, nWindowSeconds) * 1000 / CSignalQuality::kBlock;
    CSignalQuality quality(nBlocks, nMainsHz);
    CRhytmoDetector rhytmo;
    CQualityTap detector(rhytmo, quality);
    detector.Init();
    const std::int64_t nWindow = std::int64_t(nBlocks) * CSignalQuality::kBlock;
    for (std::size_t n = 0; n < aSamples.size(); ++n) {
        int nLag = 0;
        if (detector.IsRRPeak(aSamples[n], nLag))
            detector.IsAccepted();
        if (quality.SamplesFed() % nWindow == 0)
            out.push_back({double(quality.SamplesFed() - nWindow) / 1000.0, quality.Grades()});
    }
    return out;
}

bool QualitySummary::Empty() const
{
    double total = 0;
    for (double s : aSeconds[kQualityMeasures])
        total += s;
    return total <= 0;
}

void QualitySummary::Add(const QualityGrades& grades, double fSeconds)
{
    for (int m = 0; m < kQualityMeasures; ++m)
        aSeconds[static_cast<std::size_t>(m)][static_cast<std::size_t>(grades.aGrade[static_cast<std::size_t>(m)])]
            += fSeconds;
    aSeconds[kQualityMeasures][static_cast<std::size_t>(grades.overall)] += fSeconds;
}

double QualitySummary::Share(int nMeasure, Grade grade) const
{
    const auto& row = aSeconds[static_cast<std::size_t>(std::clamp(nMeasure, 0, int(kQualityMeasures)))];
    const double total = row[0] + row[1] + row[2];
    return total > 0 ? row[static_cast<std::size_t>(grade)] / total : 0;
}

Grade QualitySummary::Overall() const
{
    if (Share(kQualityMeasures, Grade::Poor) > 0.2)
        return Grade::Poor;
    return Share(kQualityMeasures, Grade::Good) < 0.8 ? Grade::Fair : Grade::Good;
}

} // namespace helvor
