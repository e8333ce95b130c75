#!/usr/bin/env python3
"""Where two machines' maths libraries round differently, from the files
kv7_libm_probe wrote on each: for tanhf, powf and expf over the inputs the
fuzz chain gives them, how many results differ and by how many units in the
last place.

Usage: benchmarks/compare_libm.py PROBE_A.bin PROBE_B.bin
"""
import struct
import sys

FUNCTIONS = ["tanhf(x), x in [-12, 12)", "powf(x, 1.5), x in [0, 1)", "expf(x), x in (-1, 0]"]


def ordered(bits):
    return bits if bits >= 0 else -(bits & 0x7FFFFFFF)


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    a, b = (open(path, "rb").read() for path in sys.argv[1:])
    if len(a) != len(b):
        sys.exit("the probes differ in length")
    count = len(a) // 4 // len(FUNCTIONS)
    for f, name in enumerate(FUNCTIONS):
        x = struct.unpack_from("<%di" % count, a, f * count * 4)
        y = struct.unpack_from("<%di" % count, b, f * count * 4)
        ulps = [abs(ordered(p) - ordered(q)) for p, q in zip(x, y) if p != q]
        print("%-28s %7d of %d results differ%s" % (name, len(ulps), count,
              ", by at most %d ulp" % max(ulps) if ulps else ""))


if __name__ == "__main__":
    main()
