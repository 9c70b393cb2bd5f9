#!/usr/bin/env python3
"""Writes the amplifier byte streams in captures/ that test_stream_captures.cpp
decodes: real-format packets (key "Key", as in golden_packets.py) of the ramp
s(i) = 1000 + i % 1024, where i counts the amplifier's samples from 0, with
packets lost or replayed on the way to the host. Written apart from the
program's encoder: it models the amplifier, which keys its cipher when the
stream starts (first counter 1) and again at every counter 0, and never at a
break the host alone sees.

Run: python3 golden_captures.py DIR   (writes DIR/*.bin)
"""
import os
import sys

from golden_packets import keystream

KS = keystream(b"Key", 11 * 256 + 11)


def ramp(i):
    return 1000 + i % 1024


def packet(counter, samples, position):
    """One packet whose payload uses keystream bytes position .. position + 10."""
    plain = []
    for s in samples:
        plain += [s & 0xFF, (s >> 8) & 0x0F]
    plain += [0, 0, 0]
    body = [p ^ KS[position + k] for k, p in enumerate(plain)] + [counter]
    checksum = (256 - (sum(body) + 39) % 256) % 256
    return bytes([0x1B, 0x0C] + body + [checksum])


def amplifier(count):
    """The amplifier's packets 1..count as (counter, bytes)."""
    out = []
    first_cycle = True
    for n in range(1, count + 1):
        counter = n % 256
        if counter == 0:
            first_cycle = False
        position = 11 * (counter - 1) if first_cycle else 11 * counter
        samples = [ramp(4 * (n - 1) + k) for k in range(4)]
        out.append((counter, packet(counter, samples, position)))
    return out


def loss_first_cycle():
    # Packets 20..29 never reach the host.
    return b"".join(p for n, (c, p) in enumerate(amplifier(60), 1) if not 20 <= n <= 29)


def loss_before_and_after_wrap():
    # Counters 100..104 lost in the first cycle, 10..19 after the wrap.
    lost = set(range(100, 105)) | set(range(266, 276))
    return b"".join(p for n, (c, p) in enumerate(amplifier(296), 1) if n not in lost)


def replayed():
    # Packets 1..80, then packets 31..50 again (a replayed piece), then 81..100.
    packets = [p for c, p in amplifier(100)]
    return b"".join(packets[0:80] + packets[30:50] + packets[80:100])


def foreign_position():
    # Packets 1..50; 51..69 lost; 70..255 enciphered 5 bytes off (a stream that
    # fits no position); from the wrap at 256 (counter 0) to 276 sound again.
    out = []
    for n, (c, p) in enumerate(amplifier(276), 1):
        if 51 <= n <= 69:
            continue
        if 70 <= n <= 255:
            samples = [ramp(4 * (n - 1) + k) for k in range(4)]
            p = packet(c, samples, 11 * (c - 1) + 5)
        out.append(p)
    return b"".join(out)


CAPTURES = {
    "loss-first-cycle.bin": loss_first_cycle,
    "loss-before-and-after-wrap.bin": loss_before_and_after_wrap,
    "replayed.bin": replayed,
    "foreign-position.bin": foreign_position,
}

if __name__ == "__main__":
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "captures")
    for name, make in CAPTURES.items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(make())
