/*
 * Colour, caption, view and count calls become text lines in one list, in call order, while
 * samples and beat markers go to lists of their own, so their order relative to those calls is not
 * kept. Restart builds the same text from expected values, so its wording must match what the
 * overrides write.
 */
#pragma once
// Records what the gating asks of the live chart, call by call.

#include "analysis/LiveChart.h"

#include <string>
#include <vector>

namespace helvor::test {

class CFakeLiveChart final : public ILiveChart
{
public:
    std::vector<std::string> m_aCalls; // "SetSweepColour 0x32ff0000", ...
    std::vector<std::uint16_t> m_aDrawn; // every appended sample
    std::vector<std::uint32_t> m_aMarkers;

    bool AppendSamples(std::uint32_t nCount, const std::uint16_t* pSamples) override
    {
        // Copies the samples, so the caller may reuse its buffer; a count of zero adds nothing.
        m_aDrawn.insert(m_aDrawn.end(), pSamples, pSamples + nCount);
        return true;
    }
    void SetBeatMarker(std::uint32_t nIndex) override { m_aMarkers.push_back(nIndex); }
    void SetSweepColour(std::uint32_t clr) override { Log("SetSweepColour", clr, true); }
    void SetCaptionMessage(int nStringId, std::uint32_t clr) override
    {
        m_aCalls.push_back("SetCaptionMessage " + std::to_string(nStringId) + " " + Hex(clr));
    }
    void SetViewX(float f0, float f1) override
    {
        // The casts drop fractions: 4999.7 is logged as 4999, so Restart's whole numbers match.
        m_aCalls.push_back(
            "SetViewX " + std::to_string(static_cast<int>(f0)) + " " + std::to_string(static_cast<int>(f1)));
    }
    void SetXCount(std::uint32_t n) override { Log("SetXCount", n, false); }

    // The four calls of a chart restart.
    static std::vector<std::string> Restart(std::uint32_t clrSweep, int nStringId, std::uint32_t clrCaption)
    {
        return {"SetSweepColour " + Hex(clrSweep),
            "SetCaptionMessage " + std::to_string(nStringId) + " " + Hex(clrCaption), "SetViewX 0 4999",
            "SetXCount 5000"};
    }

private:
    static std::string Hex(std::uint32_t v)
    {
        // "0x", eight digits and the terminator take 11 bytes.
        char buf[16];
        std::snprintf(buf, sizeof buf, "0x%08x", v);
        return buf;
    }
    void Log(const char* name, std::uint32_t v, bool bHex)
    {
        m_aCalls.push_back(std::string(name) + " " + (bHex ? Hex(v) : std::to_string(v)));
    }
};

} // namespace helvor::test
