/* Real-time R-peak detector with a per-beat accept flag, C interface.
 *
 * Input: one ECG lead at 1000 samples per second, 12-bit levels 0..4095
 * around mid-scale 2048, fed one sample at a time in signal order.
 * The interface is global: one detector instance lives behind it, and only
 * one thread may call it.
 *
 * Calling order:
 *   EKInit();                          forget every earlier sample
 *   for each sample:
 *     int lag = 0;
 *     if (EKIsRRPeak(sample, &lag))    a new R peak lies lag samples before
 *       EKGetABCDStrokes(...);         this sample; details of that beat
 *
 * Each R peak is reported once, in increasing position, typically 0.25 s
 * after it: on the 27 reference records the median lag is 247 samples (226..284
 * per record, wide QRS later); 95 % of the accepted beats come within 300.
 * Early beats (RR under 92 % of the median, mostly ectopic) wait up to
 * 480 samples more for a successor that would show them to be a P wave;
 * beats found by search-back come later still (up to 2.1 s after a pause).
 * Detection starts after 2 seconds of threshold learning. */
#ifndef HELVOR_RHYTMO_H
#define HELVOR_RHYTMO_H

#if defined(_WIN32)
#if defined(RHYTMO_BUILDING)
#define RHYTMO_API __declspec(dllexport)
#else
#define RHYTMO_API __declspec(dllimport)
#endif
#elif defined(__GNUC__)
#define RHYTMO_API __attribute__((visibility("default")))
#else
#define RHYTMO_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Beat classification reasons, bits of slot 9. 0 means an accepted beat: the
 * reasons are cleared for a beat on time (RR at least 92 % of the recent
 * median) that shows at most two signs of a ventricular origin (QRS over
 * 1.25 times as wide, under 0.8 times as steep for its size, area off the
 * typical template over 1.2 times the template's, size outside 1/1.4..1.4
 * times the typical, correlation with the typical template under 0.65), and
 * for a beat on time after an on-time beat of its own shape family when none
 * of that family's recent beats came early (the rhythm taking a new shape). */
enum {
    RHYTMO_REJECT_SHAPE = 1, /* shape differs from the typical template */
    RHYTMO_REJECT_PREMATURE = 2, /* RR interval under 80 % of the recent median (not set in an
                                    irregular rhythm for a close match of the typical beat) */
    RHYTMO_REJECT_WIDE = 4 /* QRS over 40 % (+10 samples) wider, or under 70 % as steep
                              for its size, than the typical shape */
};

/* Resets the detector: thresholds, templates and sample history. */
RHYTMO_API void EKInit(void);

/* Feeds one sample (level 0..4095). Returns non-zero when this sample
 * completes the recognition of a new R peak; *pLag (set to 0 by the caller)
 * then holds how many samples before this one the R peak lies. */
RHYTMO_API int EKIsRRPeak(int nSample, int* pLag);

/* Details of the beat just reported by EKIsRRPeak; every pointer may be
 * null. Units: samples at 1000 per second (= milliseconds), levels.
 *   1 double  R amplitude against the local baseline, levels (signed)
 *   2 double  RR interval to the previous reported beat, samples (0: first)
 *   3 double  correlation with the dominant beat template, -1..1 (0: none)
 *   4 double  QRS onset relative to the R peak, samples (negative)
 *   5 double  QRS end relative to the R peak, samples (positive)
 *   6 int     beat shape class, 0..3 (index of the matching template)
 *   7 int     1 when the beat is accepted as a typical beat, else 0
 *   8 int     1 when the beat was found by search-back at a lowered threshold
 *   9 int     reasons for rejection, RHYTMO_REJECT_* bits (0 when accepted)
 *  10 double  heart rate of the typical rhythm, beats per minute (0: unknown)
 * nVersion: layout of the slots; 1 is the only one. */
RHYTMO_API void EKGetABCDStrokes(double* pAmplitude, double* pRR, double* pCorrelation, double* pOnset, double* pOffset,
    int* pClass, int* pAccepted, int* pSearchBack, int* pReasons, double* pHeartRate, int nVersion);

#ifdef __cplusplus
}
#endif

#endif /* HELVOR_RHYTMO_H */
