#pragma once
// The beat detector as the gating sees it. CRhytmoDetector forwards to the
// detector library's C interface; tests substitute a scripted detector.

namespace helvor {

class IBeatDetector
{
public:
    virtual ~IBeatDetector() = default;
    // Forgets all earlier samples.
    virtual void Init() = 0;
    // Feeds one level (0..4095); true when a new R peak is recognised, which
    // lies nLag samples before this one.
    virtual bool IsRRPeak(int nSample, int& nLag) = 0;
    // Only right after IsRRPeak reported a peak: true when the beat is typical.
    virtual bool IsAccepted() = 0;
};

class CRhytmoDetector final : public IBeatDetector
{
public:
    void Init() override;
    bool IsRRPeak(int nSample, int& nLag) override;
    bool IsAccepted() override;
};

} // namespace helvor
