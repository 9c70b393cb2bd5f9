#!/usr/bin/env python3
"""Golden amplifier byte stream for test_wire_format.cpp, written apart from the
program's own encoder and decoder.

RC4 with the published test key "Key" (keystream EB 9F 77 81 B7 34 CA 72 A7 19 ...);
repeated to 256 bytes, the program's 256-byte key schedule is plain RC4 with that key.
Packets: 1B 0C, 11 payload bytes XOR keystream, counter, checksum so that
(bytes 2..14 + 39) % 256 == 0. The host deciphers a packet with the keystream
byte after the one the previous packet used, except when the counter is not the
previous counter + 1 (the wrap 255 -> 0 included): then the key is scheduled
again and packet c uses keystream bytes 11c .. 11c+10. Right after discovery the
previous counter is 0 and the keystream is at its start. A packet that fails its
checksum gives four copies of the last sample, moves the keystream on and counts
as the next counter in sequence (so the next good packet adds no second fill).

Run: python3 golden_packets.py            (prints the C++ arrays pasted into the test)
     python3 golden_packets.py --check F  (fails when F holds other bytes or samples)
"""
import re
import sys


def keystream(key, count):
    s = list(range(256))
    j = 0
    for i in range(256):
        j = (j + s[i] + key[i % len(key)]) % 256
        s[i], s[j] = s[j], s[i]
    i = j = 0
    out = []
    for _ in range(count):
        i = (i + 1) % 256
        j = (j + s[i]) % 256
        s[i], s[j] = s[j], s[i]
        out.append(s[(s[i] + s[j]) % 256])
    return out


KEY = b"Key"
KS = keystream(KEY, 11 * 256 + 11)
assert bytes(KS[:10]).hex().upper() == "EB9F7781B734CA72A719"

# (counter, four samples, checksum good, bytes sent before the packet)
# Sample high bytes carry junk in their top nibble, which the host drops.
PACKETS = [
    (1, [0x123, 0x456, 0x789, 0xABC], True, b""),
    (2, [0, 4095, 2048, 1], True, bytes([0x00, 0xA5, 0x1B])),  # stray bytes, then 1B 1B 0C
    (5, [10, 20, 30, 40], True, b""),  # 3 and 4 lost: re-key, skip 55
    (6, [111, 222, 333, 444], False, b""),  # bad checksum: 4 x last sample, keystream moves on
    (7, [100, 200, 300, 400], True, b""),
    (255, [500, 600, 700, 800], True, b""),  # 8..254 lost: re-key, skip 2805
    (0, [900, 1000, 1100, 1200], True, b""),  # the wrap is a break too: re-key, skip 0
    (1, [4095, 4095, 0, 0], True, b""),
]


def build():
    stream = bytearray()
    samples = []
    pos = 0
    previous = 0
    last = 2048
    for counter, values, good, before in PACKETS:
        stream += before
        if counter != previous + 1:
            pos = 11 * counter
            if good:
                samples += [last] * (((counter - previous - 1) % 256) * 4)
        plain = []
        for v in values:
            plain += [v & 0xFF, 0xF0 | (v >> 8)]
        plain += [0xAA, 0xBB, 0xCC]
        body = [p ^ k for p, k in zip(plain, KS[pos:pos + 11])] + [counter]
        pos += 11
        checksum = (-(sum(body) + 39)) % 256
        if not good:
            checksum = (checksum + 0x5A) % 256
        stream += bytes([0x1B, 0x0C] + body + [checksum])
        if good:
            samples += values
            last = values[-1]
            previous = counter
        else:
            samples += [last] * 4
            previous = (previous + 1) % 256
    return stream, samples


def check(path):
    text = open(path).read()
    stream, samples = build()
    m = re.search(r"kGoldenStream\s*=((?:\s*\"[0-9A-F]*\")+);", text)
    runs = re.search(r"kGoldenRuns\[\] = \{(.*?)\};", text, re.S)
    if not m or not runs:
        sys.exit("golden arrays not found in " + path)
    written = "".join(re.findall(r'"([0-9A-F]*)"', m.group(1)))
    expanded = []
    for value, repeat in re.findall(r"\{(\d+), (\d+)\}", runs.group(1)):
        expanded += [int(value)] * int(repeat)
    if written != stream.hex().upper():
        sys.exit("the stream in %s differs from this script's" % path)
    if expanded != samples:
        sys.exit("the samples in %s differ from this script's" % path)
    print("golden stream and samples agree (%d bytes, %d samples)" % (len(stream), len(samples)))


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "--check":
        check(sys.argv[2])
        return
    stream, samples = build()
    print("// %d bytes" % len(stream))
    print("const char* kGoldenStream =")
    hexed = stream.hex().upper()
    for k in range(0, len(hexed), 96):
        print('    "%s"' % hexed[k:k + 96])
    print(";")
    runs = []
    for s in samples:
        if runs and runs[-1][0] == s:
            runs[-1][1] += 1
        else:
            runs.append([s, 1])
    print("// %d samples as (value, repeat) runs" % len(samples))
    print("const std::pair<int, int> kGoldenRuns[] = {%s};" % ", ".join("{%d, %d}" % (v, n) for v, n in runs))


if __name__ == "__main__":
    main()
