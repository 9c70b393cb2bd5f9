#pragma once
// The live chart of the lead being recorded, as the beat gating drives it.
// The curve chart control implements it; tests use a recording fake.

#include <cstdint>

namespace helvor {

class ILiveChart
{
public:
    virtual ~ILiveChart() = default;

    // Appends a batch of samples (levels 0..4095) to the live sweep.
    virtual bool AppendSamples(std::uint32_t nCount, const std::uint16_t* pSamples) = 0;
    // Marks a beat at this x index (samples) at the next drawing; 0 = none.
    virtual void SetBeatMarker(std::uint32_t nIndex) = 0;
    // Background of newly drawn strips (ARGB); 0 draws nothing.
    virtual void SetSweepColour(std::uint32_t clrArgb) = 0;
    // Caption alone (nStringId 0) or caption, line break and skin string nStringId, in clrArgb.
    virtual void SetCaptionMessage(int nStringId, std::uint32_t clrArgb) = 0;
    // Visible x range, in samples.
    virtual void SetViewX(float fX0, float fX1) = 0;
    // Clears the chart and starts a new sweep over nCount samples.
    virtual void SetXCount(std::uint32_t nCount) = 0;
};

} // namespace helvor
