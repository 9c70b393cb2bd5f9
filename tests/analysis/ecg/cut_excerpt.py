#!/usr/bin/env python3
"""Cuts a short excerpt of an MIT-BIH record into a test fixture.

  cut_excerpt.py ECGDIR RECORD START_S SECONDS OUT

Writes lead 0 at the record's 360 Hz, its median removed, as first
differences in ADC units (200 per mV), with the reference beats inside the
excerpt ("b SAMPLE LABEL", samples from the excerpt's start). ECGDIR holds
mitbih/ and tools/wfdb_lite.py.
"""
import os
import sys

import numpy as np


def main():
    ecg, rec, start_s, seconds, out = sys.argv[1:]
    sys.path.insert(0, os.path.join(ecg, "tools"))
    import wfdb_lite as w  # noqa: E402

    hea = os.path.join(ecg, "mitbih", rec + ".hea")
    hdr, dig = w.read_signals(hea)
    fs = int(round(hdr.fs))
    x = dig[:, 0].astype(np.int64)
    x -= int(np.median(x))
    first, count = int(float(start_s) * fs), int(float(seconds) * fs)
    part = x[first:first + count]
    beats = [(a.sample - first, a.symbol) for a in w.read_annotations(os.path.join(ecg, "mitbih", rec + ".atr"))
             if a.symbol in w.QRS_SYMBOLS and first <= a.sample < first + count]
    with open(out, "w") as fh:
        fh.write(f"# MIT-BIH Arrhythmia Database record {rec}, lead {hdr.signals[0].description}, {fs} Hz,"
                 f" samples {first}..{first + count - 1} ({start_s} s on), ADC units less the record's median.\n")
        fh.write("# Moody GB, Mark RG. The impact of the MIT-BIH Arrhythmia Database. IEEE Eng in Med and Biol"
                 " 20(3):45-50 (2001). PhysioNet, ODC-By 1.0.\n")
        for at, label in beats:
            fh.write(f"b {at} {label}\n")
        deltas = np.diff(np.concatenate(([0], part)))
        for i in range(0, len(deltas), 30):
            fh.write("d " + " ".join(str(int(v)) for v in deltas[i:i + 30]) + "\n")


if __name__ == "__main__":
    main()
