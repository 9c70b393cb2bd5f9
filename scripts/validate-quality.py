#!/usr/bin/env python3
"""Validates `helvor-tool quality` on noise-stress records.

Builds records the way the noise stress test database's generator does: a
clean MIT-BIH record (channel 0, resampled to 1000 Hz, 400 levels per mV
around 2048) with its whole 30 minutes, 5 clean minutes, then 2-minute noise
bursts alternating with 2 clean minutes to the end. The noise is channel 0 of
the `em`, `ma` or `bw` record at the same time, with one gain per record: the
signal-to-noise ratio in dB is taken between the normal QRS amplitude (the
trimmed mean, 5 % off each end, of the peak-to-peak within +-50 ms of the
first 300 normal beats), as a sine's power (p-p^2 / 8), and the noise's RMS
amplitude (the trimmed mean of its RMS in the 1-s pieces of the noise record's
first 5 minutes). The noise is thus as loud, burst by burst, as in the
database's records: the script checks its gain against the database's own
record 118e24 when that is there. Further bursts: 50 Hz of a known
peak-to-peak share of the QRS, a flat line (an electrode off), and the signal
amplified until its peaks clip.

`--protocol short` builds the records of the earlier versions of this script
instead: 13 minutes, two bursts, each burst's noise taken from a different
place of the noise record for each record and scaled over that burst alone.

Prints one row per condition: the share of the 10-s windows inside the bursts
graded fair or poor, the share whose cause names the expected measure, and the
share of clean windows graded fair or poor (the first 5 minutes and the
stretches between and after the bursts, each window once: they are the same in
every condition); then the same for each half of the
records (first and second half of the list, from the same run), to show how
much the figures hang on the records. Exit status 1 when a goal is missed
(the flat-line and clipped bursts are shown but have no goal).
Usage: validate-quality.py [--tool PATH] [--records 109,116,...] [--protocol database|short]
"""
import argparse
import os
import subprocess
import sys
import tempfile

import numpy as np
from scipy import signal

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
ECG = os.path.normpath(os.path.join(ROOT, "..", "shared", "ecg"))
sys.path.insert(0, os.path.join(ECG, "tools"))
import wfdb_lite  # noqa: E402

FS = 1000
CLEAN_S, BURST_S, GAP_S, WINDOW_S = 300, 120, 120, 10
MEASURES = ("contact", "clipping", "wander", "mains", "noise")
SWEEPS = [("wander", ("bw 6 dB",)), ("noise", ("em 6 dB", "ma 6 dB"))]  # limit, the bursts it should find
OWN_SNR_QUIET = 12  # dB: a window of a burst this quiet is shown apart
# Records not looked at while the measures were designed; 105, 203 and 207
# are left out: they are noisy by nature, not clean records.
RECORDS = ["109", "116", "118", "121", "123", "124", "208", "223"]
CONDITIONS = [  # name, kind, level, expected cause
    ("em 6 dB", "em", 6, "noise"), ("em 0 dB", "em", 0, "noise"),
    ("ma 6 dB", "ma", 6, "noise"), ("ma 0 dB", "ma", 0, "noise"),
    ("bw 6 dB", "bw", 6, "wander"), ("bw 0 dB", "bw", 0, "wander"),
    ("50 Hz 10 %", "mains", 0.10, "mains"), ("50 Hz 30 %", "mains", 0.30, "mains"),
    ("flat line", "flat", 0, "contact"), ("clipped x4", "clip", 4, "clipping"),
]


NORMAL = set("NLRej")  # the beats counted as normal for the QRS amplitude
DATABASE_RECORD = ("118", "em", 24)  # a record of the database, to check the gain against


def load(path, centre=True):
    """Channel 0 in mV; the clean records are centred on their median, the
    noise records are taken as they are (the generator adds them so)."""
    header, samples = wfdb_lite.read_signals(path)
    x = samples[:, 0].astype(float)
    return (x - (np.median(x) if centre else 0)) / header.signals[0].gain, header.fs


def to_1000(x, fs):
    assert int(fs) == 360
    return signal.resample_poly(x, 25, 9)


def trimmed_mean(v):
    v = np.sort(np.asarray(v, dtype=float))
    k = len(v) // 20
    return float(v[k:len(v) - k].mean())


def qrs_p2p(x, fs, anns, protocol):
    """The QRS amplitude, the peak-to-peak within +-50 ms of the beats: as
    the database's generator takes it, over the first 300 normal beats of the
    record as it is (360 Hz) as a trimmed mean; in the short protocol over
    all beats at 1000 Hz as a median."""
    if protocol == "database":
        half = int(round(fs / 20))
        beats = [a.sample for a in anns if a.symbol in NORMAL and half <= a.sample < len(x) - half]
        return trimmed_mean([np.ptp(x[b - half:b + half + 1]) for b in beats[:300]])
    half = FS // 20
    beats = [int(round(a.sample * FS / fs)) for a in anns]
    y = to_1000(x, fs)
    return float(np.median([np.ptp(y[b - half:b + half]) for b in beats if half <= b < len(y) - half]))


def marked_noisy(anns, fs):
    """The stretches, in seconds, that the record's annotators marked noisy
    or unreadable in channel 0 (a noise annotation's subtype holds a bit
    per signal: bit 0 noisy, bit 4 unreadable; -1 all unreadable), and
    each isolated artefact mark with a second around it."""
    spans, since = [], None
    for a in anns:
        t = a.sample / fs
        if a.symbol == "~":
            noisy = a.subtype == -1 or a.subtype & 0x11
            if noisy and since is None:
                since = t
            elif not noisy and since is not None:
                spans.append((since, t))
                since = None
        elif a.symbol == "|":
            spans.append((t - 0.5, t + 0.5))
    if since is not None:
        spans.append((since, float("inf")))
    return spans


def noise_power(z, fs=FS):
    n = len(z) // fs * fs
    return float(np.mean(z[:n].reshape(-1, fs).var(axis=1)))


def noise_rms(z, fs):
    """The noise's RMS amplitude as the generator measures it: the trimmed
    mean of the RMS (about its mean) of the 1-s pieces of the first 5 minutes."""
    pieces = z[:CLEAN_S * int(fs)].reshape(-1, int(fs))
    return trimmed_mean(np.sqrt(pieces.var(axis=1)))


def database_gain(a, rms, snr_db):
    # RMS noise over the p-p amplitude for the SNR, with S = p-p^2 / 8
    return 10 ** (-snr_db / 20) * np.sqrt(2) / 4 * a / rms


def burst_spans(protocol, length_s):
    """The bursts' spans in seconds and the record's length: from 5 minutes
    on, 2 minutes of noise and 2 clean, to the end of the record (the
    database), or two bursts and 13 minutes (short)."""
    spans = []
    start = CLEAN_S
    while start < length_s and (protocol == "database" or len(spans) < 2):
        spans.append((start, min(start + BURST_S, length_s)))
        start += BURST_S + GAP_S
    total = length_s if protocol == "database" else start
    return spans, total


def build(x, a, kind, level, noises, protocol, offset):
    """The record's levels, the bursts' spans, its length in seconds and, for
    added noise, each window's own SNR by start second (the same definition
    over that window alone: the noise is not steady, and it is quieter in
    some windows than in others)."""
    spans, total = burst_spans(protocol, len(x) // FS)
    y = x[:total * FS].copy()
    own = {}
    for s0, s1 in spans:
        seg = slice(s0 * FS, s1 * FS)
        if kind in noises:
            z, rms = noises[kind]
            if protocol == "database":
                z = z[s0 * FS: s1 * FS]
                gain = database_gain(a, rms, level)
            else:
                z = z[offset + s0 * FS: offset + s1 * FS]
                z = z - np.mean(z)
                gain = np.sqrt(a * a / 8 / (noise_power(z) * 10 ** (level / 10)))
            y[seg] += gain * z
            for w in range(s0, s1 - WINDOW_S + 1):
                piece = gain * z[(w - s0) * FS:(w - s0 + WINDOW_S) * FS]
                own[w] = 10 * np.log10(a * a / 8 / noise_power(piece))
        elif kind == "mains":
            t = np.arange(s1 * FS - s0 * FS) / FS
            y[seg] += level * a / 2 * np.sin(2 * np.pi * 50 * t)
        elif kind == "flat":
            y[seg] = 0
        elif kind == "clip":
            y[seg] *= level
    levels = np.clip(np.round(2048 + 400 * y), 0, 4095).astype(int)
    return levels, spans, total, own


def check_against_database():
    """The gain this script gives the database's record 118e24 against the
    gain fitted from that record itself (its noise over the clean record's
    samples, in the first burst); None when the record is not there."""
    rec, kind, snr = DATABASE_RECORD
    path = os.path.join(ECG, "nstdb", f"{rec}e{snr:02d}.hea")
    if not os.path.exists(path):
        return None
    _, clean = wfdb_lite.read_signals(os.path.join(ECG, "mitbih", rec + ".hea"))
    _, noisy = wfdb_lite.read_signals(path)
    z, fs = load(os.path.join(ECG, "nstdb", kind + ".hea"), centre=False)
    x, _ = load(os.path.join(ECG, "mitbih", rec + ".hea"))
    anns = wfdb_lite.read_annotations(os.path.join(ECG, "mitbih", rec + ".atr"))
    anns = anns if isinstance(anns, list) else anns[0]
    ours = database_gain(qrs_p2p(x, fs, anns, "database"), noise_rms(z, fs), snr)
    seg = slice(int(CLEAN_S * fs), int((CLEAN_S + BURST_S) * fs))
    # The record was written without the clean record's zero level: the
    # noise's gain is the slope of what was added against the noise.
    added = (noisy[seg, 0].astype(float) - clean[seg, 0]) / 200.0  # mV, both at 200 units per mV
    added, noise = added - added.mean(), z[seg] - z[seg].mean()
    theirs = float(np.dot(added, noise) / np.dot(noise, noise))
    return ours, theirs


def grade(tool, levels, folder):
    path = os.path.join(folder, "levels.txt")
    with open(path, "w") as f:
        f.write("\n".join(map(str, levels.tolist())))
        f.write("\n")
    out = subprocess.run([tool, "quality", path, "--window", str(WINDOW_S), "--cause", "--values"],
                         check=True, capture_output=True, text=True).stdout
    rows = []
    for line in out.splitlines():
        f = line.split()
        rows.append((float(f[0]), f[6], f[7], dict(zip(MEASURES, map(float, f[8:13])))))
    return rows


def limit_sweep(values, clean_values):
    """What moving one fair limit would do, from the values against the fair
    limits: a window counts as fair or poor when any value reaches 1, the
    swept one against the limit times the factor. The rules that pass a
    value from one measure to another are not played again, so this shows
    the trade, not exact grades."""
    print("| fair limit times | " + " | ".join(f"{m}: {c}" for m, cs in SWEEPS for c in cs)
          + " | clean stretches |")
    print("|---|" + "---|" * (sum(len(cs) for _, cs in SWEEPS) + 1))
    for factor in (0.5, 0.6, 0.7, 0.8, 0.9, 1.0, 1.2, 1.5, 2.0):
        def flagged(v, swept):
            return any(x >= (factor if m == swept else 1.0) for m, x in v.items())
        cells = []
        for swept, conditions in SWEEPS:
            for c in conditions:
                cells.append(f"{100 * np.mean([flagged(v, swept) for v in values[c]]):.1f} %")
        clean_cells = "; ".join(f"{swept} {100 * np.mean([flagged(v, swept) for v in clean_values]):.1f} %"
                                for swept, _ in SWEEPS)
        print(f"| {factor} | " + " | ".join(cells) + f" | {clean_cells} |")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--tool", default=os.path.join(ROOT, "build", "bin", "helvor-tool"))
    ap.add_argument("--records", default=",".join(RECORDS))
    ap.add_argument("--protocol", choices=("database", "short"), default="database")
    args = ap.parse_args()
    records = args.records.split(",")
    noises = {}
    for name in ("em", "ma", "bw"):
        z, fs = load(os.path.join(ECG, "nstdb", name + ".hea"), centre=args.protocol == "short")
        noises[name] = (to_1000(z, fs), noise_rms(z, fs))
    table = {c[0]: [0, 0, 0] for c in CONDITIONS}  # windows, fair/poor, right cause
    clean = [0, 0]
    clean_marked = [0, 0]  # windows of the clean stretches marked noisy by the annotators
    halves = [({c[0]: [0, 0, 0] for c in CONDITIONS}, [0, 0]) for _ in range(2)]
    clean_rows = {}
    causes = {c[0]: {} for c in CONDITIONS}  # what was named, inside the bursts
    clean_causes = {}
    values, clean_values = {}, []  # each window's values against the fair limits
    by_own = {c[0]: [[0, 0, 0], [0, 0, 0]] for c in CONDITIONS}  # own SNR at most / above OWN_SNR_QUIET
    with tempfile.TemporaryDirectory() as folder:
        for k, rec in enumerate(records):
            x, fs = load(os.path.join(ECG, "mitbih", rec + ".hea"))
            anns = wfdb_lite.read_annotations(os.path.join(ECG, "mitbih", rec + ".atr"))
            anns = anns if isinstance(anns, list) else anns[0]
            if args.protocol == "short":
                _, total = burst_spans("short", len(x) // int(fs))
                x = x[:int((total + 1) * fs)]
                anns = [b for b in anns if b.sample < total * fs]
            a = qrs_p2p(x, fs, anns, args.protocol)
            # The short protocol of the earlier versions counted every window.
            marked = marked_noisy(anns, fs) if args.protocol == "database" else []
            x = to_1000(x, fs)
            offset = (k * 7 * 60 * FS) % (len(noises["em"][0]) - 20 * 60 * FS)
            half_table, half_clean = halves[0 if k < (len(records) + 1) // 2 else 1]
            for name, kind, level, cause in CONDITIONS:
                levels, spans, total, own = build(x, a, kind, level, noises, args.protocol, offset)
                for start, overall, why, v in grade(args.tool, levels, folder):
                    end = start + WINDOW_S
                    inside = any(s0 <= start and end <= s1 for s0, s1 in spans)
                    touches = any(start < s1 and end > s0 for s0, s1 in spans)
                    if inside:
                        for t in (table[name], half_table[name]):
                            t[0] += 1
                            t[1] += overall != "good"
                            t[2] += overall != "good" and why == cause
                        causes[name][why] = causes[name].get(why, 0) + 1
                        values.setdefault(name, []).append(v)
                        if int(start) in own:
                            quiet = int(own[int(start)] > OWN_SNR_QUIET)
                            o = by_own[name][quiet]
                            o[0] += 1
                            o[1] += overall != "good"
                            o[2] += overall != "good" and why == cause
                    elif not touches and name == CONDITIONS[0][0]:
                        # The clean stretches are the same in every condition:
                        # each window counts once. A window the annotators
                        # marked noisy is counted apart.
                        if any(start < t1 and end > t0 for t0, t1 in marked):
                            clean_marked[0] += 1
                            clean_marked[1] += overall != "good"
                            continue
                        for c in (clean, half_clean):
                            c[0] += 1
                            c[1] += overall != "good"
                        clean_values.append(v)
                        if overall != "good":
                            clean_causes[why] = clean_causes.get(why, 0) + 1
                        clean_rows.setdefault(rec, [0, 0])
                        clean_rows[rec][0] += 1
                        clean_rows[rec][1] += overall != "good"
    ok = True
    print(f"records: {' '.join(records)}; {WINDOW_S}-s windows; protocol: {args.protocol}")
    if args.protocol == "database":
        check = check_against_database()
        if check:
            ours, theirs = check
            rec, _, snr = DATABASE_RECORD
            print(f"noise gain for the database's {rec}e{snr:02d}: "
                  f"{ours:.4f} by this script, {theirs:.4f} fitted from that record ({100 * (ours / theirs - 1):+.1f} %)")
        # How much louder the noise is in the bursts than where its gain
        # was measured: the bursts are louder than the SNR named by that much.
        spans, _ = burst_spans("database", len(noises["em"][0]) // FS)
        louder = {name: 10 * np.log10(noise_power(np.concatenate([z[s0 * FS:s1 * FS] for s0, s1 in spans])) / rms ** 2)
                  for name, (z, rms) in noises.items()}
        print("noise power in the bursts against the first 5 minutes: "
              + ", ".join(f"{name} {db:+.1f} dB" for name, db in louder.items()))
    print("| condition | windows in bursts | fair or poor | cause named right | goal |")
    print("|---|---|---|---|---|")
    for name, kind, _, _ in CONDITIONS:
        t = table[name]
        share, right = t[1] / max(1, t[0]), t[2] / max(1, t[0])
        # The goals: noise of 6 dB and below, and mains, found and named
        # in 95 % of the windows; the flat and clipped bursts have none.
        goal = "–"
        if kind not in ("flat", "clip"):
            met = share >= 0.95 and right >= 0.95
            ok &= met
            goal = "met" if met else "missed"
        print(f"| {name} | {t[0]} | {100 * share:.1f} % | {100 * right:.1f} % | {goal} |")
    share = clean[1] / max(1, clean[0])
    ok &= share <= 0.03
    print(f"| clean stretches | {clean[0]} | {100 * share:.1f} % | – | {'met' if share <= 0.03 else 'missed'} (≤ 3 %) |")
    for name, named in causes.items():
        print(f"named in {name}: " + ", ".join(f"{k} {v}" for k, v in sorted(named.items())))
    print(f"clean stretches' windows marked noisy by the annotators (not counted above): "
          f"{clean_marked[0]}, of them fair or poor {clean_marked[1]}")
    print("named in clean stretches: " + ", ".join(f"{k} {v}" for k, v in sorted(clean_causes.items())))
    print("clean windows fair or poor per record: "
          + ", ".join(f"{r} {v[1]}/{v[0]}" for r, v in clean_rows.items()))
    print(f"| condition | windows with their own SNR above {OWN_SNR_QUIET} dB "
          f"| of the others: fair or poor / right cause |")
    print("|---|---|---|")
    for name, (loud, quiet) in by_own.items():
        if loud[0] + quiet[0]:
            print(f"| {name} | {100 * quiet[0] / (loud[0] + quiet[0]):.1f} % "
                  f"| {100 * loud[1] / max(1, loud[0]):.1f} % / {100 * loud[2] / max(1, loud[0]):.1f} % |")
    cut = (len(records) + 1) // 2
    print(f"| condition | {' '.join(records[:cut])}: fair or poor / right cause "
          f"| {' '.join(records[cut:])}: fair or poor / right cause |")
    print("|---|---|---|")
    for name in table:
        cells = [f"{100 * h[0][name][1] / max(1, h[0][name][0]):.1f} % / "
                 f"{100 * h[0][name][2] / max(1, h[0][name][0]):.1f} %" for h in halves]
        print(f"| {name} | {cells[0]} | {cells[1]} |")
    cells = [f"{100 * h[1][1] / max(1, h[1][0]):.1f} %" for h in halves]
    print(f"| clean stretches (fair or poor) | {cells[0]} | {cells[1]} |")
    limit_sweep(values, clean_values)
    print("goals met" if ok else "goals missed")
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
