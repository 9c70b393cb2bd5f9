// C interface of the beat detector: one instance behind global functions,
// every body guarded so that no exception leaves the library.
#include "Rhytmo.h"

#include "BeatDetector.h"

namespace {

helvor::rhytmo::CBeatDetector* Detector() noexcept
{
    try {
        static helvor::rhytmo::CBeatDetector detector;
        return &detector;
    } catch (...) {
        return nullptr;
    }
}

} // namespace

extern "C" {

RHYTMO_API void EKInit(void)
{
    if (auto* p = Detector())
        p->Reset();
}

RHYTMO_API int EKIsRRPeak(int nSample, int* pLag)
{
    auto* p = Detector();
    if (!p)
        return 0;
    int nLag = 0;
    const bool bPeak = p->Feed(nSample, nLag);
    if (bPeak && pLag)
        *pLag = nLag;
    return bPeak ? 1 : 0;
}

RHYTMO_API void EKGetABCDStrokes(double* pAmplitude, double* pRR, double* pCorrelation, double* pOnset, double* pOffset,
    int* pClass, int* pAccepted, int* pSearchBack, int* pReasons, double* pHeartRate, int)
{
    const auto* p = Detector();
    if (!p)
        return;
    const helvor::rhytmo::BeatInfo& b = p->LastBeat();
    if (pAmplitude)
        *pAmplitude = b.fAmplitude;
    if (pRR)
        *pRR = b.fRR;
    if (pCorrelation)
        *pCorrelation = b.fCorrelation;
    if (pOnset)
        *pOnset = b.fOnset;
    if (pOffset)
        *pOffset = b.fOffset;
    if (pClass)
        *pClass = b.nClass;
    if (pAccepted)
        *pAccepted = b.bAccepted ? 1 : 0;
    if (pSearchBack)
        *pSearchBack = b.bSearchBack ? 1 : 0;
    if (pReasons)
        *pReasons = b.nReasons;
    if (pHeartRate)
        *pHeartRate = b.fHeartRate;
}

} // extern "C"
