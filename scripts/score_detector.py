#!/usr/bin/env python3
"""Beat-by-beat scores of the detector's output against reference beats.

  score_detector.py REFDIR DETDIR RECORD... [--markdown] [--window-ms 150]
                    [--start-s 300] [--loo SETTING=DETDIR ...]

REFDIR/<rec>.ref.txt holds "sample label" per reference beat and
DETDIR/<rec>.det.txt "sample accept [lag]" per detection. Matching follows
ANSI/AAMI EC57 (closest first, one to one, within the window, scored from
the start time). Prints two tables:

  detection: TP, FN, FP, Se, +P, median timing offset, median and largest
             report lag (when the detections carry it);
  classes:   per AAMI class the matched beats and how many were accepted
             (N = N L R e j, S = A a J S, V = V E, F = F, Q = / f Q), the
             share of V beats rejected and of N beats accepted.

--loo runs a leave-one-record-out choice between detector settings: for
each record, the setting with the best score on all the other records
(fewest missed classification goals, then the largest smallest margin) is chosen before that record
is looked at, and the record is scored with it.
"""
import argparse
import os
import sys

CLASSES = {"N": "NLRej", "S": "AaJS", "V": "VE", "F": "F", "Q": "/fQ"}
CLASS_OF = {label: cls for cls, labels in CLASSES.items() for label in labels}


def read_pairs(path):
    rows = []
    with open(path) as fh:
        for line in fh:
            tok = line.split()
            if tok and not tok[0].startswith("#"):
                rows.append(tok)
    return rows


def load(refdir, detdir, rec):
    ref = [(int(t[0]), t[1] if len(t) > 1 else "N") for t in read_pairs(os.path.join(refdir, rec + ".ref.txt"))]
    det = []
    for t in read_pairs(os.path.join(detdir, rec + ".det.txt")):
        det.append((int(t[0]), int(t[1]) != 0 if len(t) > 1 else True, int(t[2]) if len(t) > 2 else None))
    det.sort(key=lambda d: d[0])
    return ref, det


def score(ref, det, win, start):
    ref = [r for r in ref if r[0] >= start]
    det = [d for d in det if d[0] >= start]
    cand = []
    j0 = 0
    for i, (r, _) in enumerate(ref):
        while j0 < len(det) and det[j0][0] < r - win:
            j0 += 1
        j = j0
        while j < len(det) and det[j][0] <= r + win:
            cand.append((abs(det[j][0] - r), i, j))
            j += 1
    cand.sort()
    used_r, used_d = [False] * len(ref), [False] * len(det)
    pairs = []
    for _, i, j in cand:
        if not used_r[i] and not used_d[j]:
            used_r[i] = used_d[j] = True
            pairs.append((i, j))
    res = {"TP": len(pairs), "FN": used_r.count(False), "FP": used_d.count(False)}
    off = sorted(det[j][0] - ref[i][0] for i, j in pairs)
    res["offset"] = median(off)
    lags = sorted(d[2] for d in det if d[2] is not None)
    res["lag_med"] = median(lags)
    res["lag_max"] = lags[-1] if lags else None
    res["lags"] = lags
    for cls in CLASSES:
        res[cls] = [0, 0]  # matched, accepted
    for i, j in pairs:
        cls = CLASS_OF.get(ref[i][1])
        if cls:
            res[cls][0] += 1
            res[cls][1] += 1 if det[j][1] else 0
    res["FPacc"] = sum(1 for j, d in enumerate(det) if not used_d[j] and d[1])
    return res


def median(a):
    if not a:
        return None
    n = len(a)
    return a[n // 2] if n % 2 else (a[n // 2 - 1] + a[n // 2]) / 2


def pct(a, b):
    return 100.0 * a / b if b else None


def fmt(v, digits=2):
    if v is None:
        return "–"
    return f"{v:.{digits}f}"


def total(results):
    tot = {"TP": 0, "FN": 0, "FP": 0, "FPacc": 0, "lags": []}
    for cls in CLASSES:
        tot[cls] = [0, 0]
    for r in results:
        for k in ("TP", "FN", "FP", "FPacc", "lags"):
            tot[k] += r[k]
        for cls in CLASSES:
            tot[cls][0] += r[cls][0]
            tot[cls][1] += r[cls][1]
    tot["lags"].sort()
    tot["lag_med"] = median(tot["lags"])
    tot["lag_max"] = tot["lags"][-1] if tot["lags"] else None
    return tot


def goal_misses(results):
    """(misses, margin) against the classification goals over a set of
    records (the setting changes only the accept flag)."""
    tot = total(results)
    vrej = pct(tot["V"][0] - tot["V"][1], tot["V"][0])
    nacc = pct(tot["N"][1], tot["N"][0]) or 0
    checks = [(nacc, 98.5)]
    if vrej is not None:
        checks.append((vrej, 95.0))
    for r in results:
        if r["V"][0] >= 25:
            checks.append((pct(r["V"][0] - r["V"][1], r["V"][0]), 90.0))
        if r["N"][0]:
            checks.append((pct(r["N"][1], r["N"][0]), 95.0))
    misses = sum(1 for v, goal in checks if v < goal)
    margin = min(v - goal for v, goal in checks)
    return misses, margin


def print_tables(recs, results, md, title_extra=""):
    tot = total(results)
    rows = list(zip(recs, results)) + [("gross", tot)]
    sep = "|" if md else " "
    head1 = ["record", "TP", "FN", "FP", "Se %", "+P %", "offset ms", "lag ms median", "lag ms max",
             "lag ≤ 300 ms %"]
    head2 = ["record", "N", "N acc", "S", "S acc", "V", "V acc", "F", "F acc", "Q", "Q acc", "V rejected %",
             "N accepted %", "FP rejected"]

    def line(cells):
        if md:
            return "| " + " | ".join(str(c) for c in cells) + " |"
        return " ".join(f"{str(c):>8}" if i else f"{str(c):<16}" for i, c in enumerate(cells))

    def heading(title, head):
        print(title)
        if md:
            print()
        print(line(head))
        if md:
            print("|" + "---|" * len(head))

    heading(f"Detection{title_extra}:", head1)
    for rec, r in rows:
        se = pct(r["TP"], r["TP"] + r["FN"])
        pp = pct(r["TP"], r["TP"] + r["FP"])
        lags = r.get("lags") or []
        prompt = pct(sum(1 for v in lags if v <= 300), len(lags))
        print(line([rec, r["TP"], r["FN"], r["FP"], fmt(se), fmt(pp), fmt(r.get("offset"), 0),
                    fmt(r.get("lag_med"), 0), fmt(r.get("lag_max"), 0), fmt(prompt, 1)]))
    print()
    heading(f"Classes{title_extra} (matched beats and how many were accepted):", head2)
    for rec, r in rows:
        cells = [rec]
        for cls in CLASSES:
            cells += [r[cls][0], r[cls][1]]
        cells += [fmt(pct(r["V"][0] - r["V"][1], r["V"][0]), 1), fmt(pct(r["N"][1], r["N"][0]), 1),
                  f"{r['FP'] - r['FPacc']}/{r['FP']}"]
        print(line(cells))
    print()
    _ = sep


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawTextHelpFormatter)
    ap.add_argument("refdir")
    ap.add_argument("detdir")
    ap.add_argument("records", nargs="+")
    ap.add_argument("--markdown", action="store_true")
    ap.add_argument("--window-ms", type=float, default=150.0)
    ap.add_argument("--start-s", type=float, default=300.0)
    ap.add_argument("--loo", nargs="*", default=[], metavar="SETTING=DETDIR")
    a = ap.parse_args()
    win = int(round(a.window_ms))
    start = int(round(a.start_s * 1000))

    results = [score(*load(a.refdir, a.detdir, rec), win, start) for rec in a.records]
    print_tables(a.records, results, a.markdown)

    if a.loo:
        settings = [s.split("=", 1) for s in a.loo]
        per = {name: [score(*load(a.refdir, d, rec), win, start) for rec in a.records] for name, d in settings}
        chosen, loo = [], []
        for k, rec in enumerate(a.records):
            best = None
            for name, _ in settings:
                others = [r for i, r in enumerate(per[name]) if i != k]
                misses, margin = goal_misses(others)
                key = (-misses, margin)
                if best is None or key > best[0]:
                    best = (key, name)
            chosen.append(best[1])
            loo.append(per[best[1]][k])
        labels = [f"{rec} ({name})" for rec, name in zip(a.records, chosen)]
        print_tables(labels, loo, a.markdown, " — leave one record out (setting chosen on the other records)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
