#!/usr/bin/env python3
"""How far two folders of renders of the same input and settings (say, the
demo as an arm64 and an amd64 machine rendered it) lie apart: for each WAV
file both hold, how many samples differ, and the largest difference (in dB
below full scale) and where it is. With --limit DB it fails when a difference
reaches DB dBFS, when two files' shapes differ, or when the folders share no
file.

Usage: benchmarks/compare_renders.py [--limit DB] FOLDER_A FOLDER_B
"""
import math
import os
import sys

from floatwav import read_float_wav


def main():
    args = sys.argv[1:]
    limit = None
    if args[:1] == ["--limit"] and len(args) > 1:
        limit = float(args[1])
        args = args[2:]
    if len(args) != 2:
        sys.exit(__doc__)
    first, second = args
    names = sorted(n for n in os.listdir(first) if n.endswith(".wav") and os.path.exists(os.path.join(second, n)))
    overall = 0.0
    for name in names:
        a = read_float_wav(os.path.join(first, name))
        b = read_float_wav(os.path.join(second, name))
        if len(a) != len(b) or any(len(x) != len(y) for x, y in zip(a, b)):
            print("%-40s shapes differ" % name)
            overall = math.inf
            continue
        differing, largest, where = 0, 0.0, None
        for channel, (x, y) in enumerate(zip(a, b)):
            for i, (p, q) in enumerate(zip(x, y)):
                if p != q:
                    differing += 1
                    if abs(p - q) > largest:
                        largest, where = abs(p - q), (channel, i)
        overall = max(overall, largest)
        total = sum(len(x) for x in a)
        if differing == 0:
            print("%-40s identical (%d samples)" % (name, total))
        else:
            print("%-40s %d of %d samples differ; largest %.1f dBFS (%.3g) at channel %d, sample %d"
                  % (name, differing, total, 20 * math.log10(largest), largest, where[0], where[1]))
    print("largest difference overall: %s" % ("none" if overall == 0 else "%.1f dBFS" % (20 * math.log10(overall))))
    if limit is not None and (not names or (overall > 0 and 20 * math.log10(overall) >= limit)):
        sys.exit("the renders differ by %.1f dBFS or more, or there are none to compare" % limit)


if __name__ == "__main__":
    main()
