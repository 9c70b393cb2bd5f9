#include "BeatDetectorBinding.h"

#include "rhytmo/Rhytmo.h"

namespace helvor {

void CRhytmoDetector::Init()
{
    EKInit();
}

bool CRhytmoDetector::IsRRPeak(int nSample, int& nLag)
{
    nLag = 0;
    return EKIsRRPeak(nSample, &nLag) != 0;
}

bool CRhytmoDetector::IsAccepted()
{
    double fAmplitude = 0, fRR = 0, fCorrelation = 0, fOnset = 0, fOffset = 0, fHeartRate = 0;
    int nClass = 0, nAccepted = 0, nSearchBack = 0, nReasons = 0;
    EKGetABCDStrokes(&fAmplitude, &fRR, &fCorrelation, &fOnset, &fOffset, &nClass, &nAccepted, &nSearchBack, &nReasons,
        &fHeartRate, 1);
    return nAccepted != 0;
}

} // namespace helvor
