#!/usr/bin/env python3
"""What one sample costs KV-7 Fuzz as an LV2 plug-in, in instructions, next to
Guitarix's fuzz face (Debian's guitarix-lv2), like for like: KV-7 Fuzz Mono
and Guitarix's mono plug-in per sample, KV-7 Fuzz's stereo plug-in per frame
and per channel. Counted, not timed: on amd64 by callgrind, on arm64 under
qemu (the instructions of every block it executed), so the figures do not
depend on the machine's load.

Each plug-in runs in the tests' lilv host (kv7_lv2_cost) at 48 kHz in blocks
of 128 for two lengths; the difference is what the extra audio cost. The
host's own work is subtracted: it makes its input once, whatever the length,
and a baseline run of the same host with the same plug-in loaded but its run
call left out gives what the host still does for each block (connecting the
ports, writing the atom sequence), which is taken off. What is left is the
plug-in's run, split by where the instructions were executed: the maths
library (tanhf, powf, expf), JUCE's oversampler, the chain, the processor's
and the LV2 wrapper's per-block work, and the C library (memcpy, memset).

Then the estimate for a Raspberry Pi 4 (Cortex-A72 at 1.5 GHz) from the
arm64 counts, mono against mono, for an assumed one to two instructions a
clock cycle: an estimate from counts, not a measurement on a Pi.

Usage: benchmarks/lv2_cost.py [--build DIR] [--arm64-build DIR] [--only amd64|arm64]
(the arm64 build from scripts/package.sh --arch arm64, then
cmake --build build-arm64 --target kv7_lv2_cost; needs valgrind,
qemu-user-static and binutils-aarch64-linux-gnu)
"""
import argparse
import bisect
import glob
import os
import re
import shutil
import subprocess
import sys
import tempfile
from collections import defaultdict

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SAMPLE_RATE = 48000
SHORT, LONG = 0.1, 0.3
GUITARIX_URI = "http://guitarix.sourceforge.net/plugins/gx_fuzzface_#_fuzzface_"

PARTS = ["libm", "oversampler", "chain", "processor and wrapper", "libc", "host"]
OWN = ["chain", "processor and wrapper", "libc"]


def part_of(obj, symbol, plugin_object):
    """Which part of the work an instruction belongs to, by the object it lies
    in and, in the plug-in, by its function."""
    name = os.path.basename(obj)
    if name.startswith("libm.so") or name.startswith("libm-"):
        return "libm"
    if name.startswith("libc.so") or name.startswith("libc-"):
        return "libc"
    # Valgrind names no object for Guitarix's binary ("???"): code it cannot
    # name is the plug-in's, as every object of the host has its name.
    if os.path.basename(plugin_object) != name and obj != "???":
        return "host"
    # The function's name without its parameters (which may name our types),
    # after the return type a template's name starts with.
    name = symbol.replace("(anonymous namespace)", "anonymous").split("(")[0]
    if re.search(r"(^|\s)juce::dsp::Oversampling", name):
        return "oversampler"
    # The LV2 plug-in's own code (kv7::lv2) is the wrapper; the rest of kv7 the chain.
    if re.search(r"(^|\s)kv7::lv2::", name):
        return "processor and wrapper"
    if re.search(r"(^|\s)kv7::", name):
        return "chain"
    return "processor and wrapper"


def run(command, **kwargs):
    return subprocess.run(command, check=True, stdout=subprocess.DEVNULL, **kwargs)


# ----------------------------------------------------------------------------
# amd64: callgrind's count of every function's own instructions, in the main
# thread, where the host runs the plug-in. (The plug-in's message thread, which
# JUCE runs for its editor and timers, polls and sleeps as long as the program
# runs: its count follows the time taken, not the audio.)

def callgrind_costs(cost, bundle, uri, seconds, baseline, plugin_object, work):
    out = os.path.join(work, "callgrind.out")
    command = ["valgrind", "--tool=callgrind", "--callgrind-out-file=" + out, "--separate-threads=yes",
               "--compress-strings=no", "--compress-pos=no", cost, bundle, uri, str(seconds)]
    run(command + (["--baseline"] if baseline else []), stderr=subprocess.DEVNULL)
    parts = defaultdict(int)
    obj = fn = ""
    skip_next_cost = False
    with open(out + "-01", errors="replace") as data:  # the main thread's
        for line in data:
            if line.startswith("ob="):
                obj = line[3:].strip()
            elif line.startswith("fn="):
                fn = line[3:].strip()
            elif line.startswith("calls="):
                skip_next_cost = True  # the next line is the call's inclusive cost
            elif line[:1].isdigit() or line[:1] in "+-*":
                if skip_next_cost:
                    skip_next_cost = False
                    continue
                fields = line.split()
                if len(fields) >= 2:
                    parts[part_of(obj, fn, plugin_object)] += int(fields[-1])
    for thread in glob.glob(out + "-*"):
        os.remove(thread)
    return parts


# ----------------------------------------------------------------------------
# arm64: qemu's log of every translated block (its instructions) and of every
# block it ran, attributed through the guest's memory map and the objects'
# symbol tables.

BLOCK_START = re.compile(r"^IN:")
INSTRUCTION = re.compile(r"^0x([0-9a-f]+):")
# Only the main thread's blocks (qemu runs each thread as a CPU of its own,
# the main thread as CPU 0): the host runs the plug-in there.
TRACE = re.compile(r"^Trace 0: 0x[0-9a-f]+ \[[0-9a-f]+/([0-9a-f]+)/")


class AddressMap:
    def __init__(self, maps_file):
        self.ranges = []  # (start, end, path, load base)
        bases = {}
        entries = []
        with open(maps_file) as maps:
            for line in maps:
                fields = line.split(None, 5)  # the path may hold spaces
                if len(fields) < 6:
                    continue
                start, end = (int(x, 16) for x in fields[0].split("-"))
                path = fields[5].strip()
                entries.append((start, end, path))
                bases[path] = min(bases.get(path, start), start)
        self.ranges = sorted((s, e, p, bases[p]) for s, e, p in entries)
        self.starts = [r[0] for r in self.ranges]
        self.symbols = {}

    def object_at(self, pc):
        i = bisect.bisect_right(self.starts, pc) - 1
        if i >= 0 and pc < self.ranges[i][1]:
            return self.ranges[i][2], pc - self.ranges[i][3]
        return "", pc

    def symbol_in(self, path, offset):
        if path not in self.symbols:
            table = []
            result = subprocess.run(["aarch64-linux-gnu-nm", "-C", "--defined-only", "-n", path],
                                    capture_output=True, text=True)
            for line in result.stdout.splitlines():
                fields = line.split(" ", 2)
                if len(fields) == 3 and fields[1] in "tTwW":
                    table.append((int(fields[0], 16), fields[2]))
            self.symbols[path] = (table, [a for a, _ in table])
        table, addresses = self.symbols[path]
        i = bisect.bisect_right(addresses, offset) - 1
        return table[i][1] if i >= 0 else ""


def qemu_costs(cost, bundle, uri, seconds, baseline, plugin_object, work):
    log, maps = os.path.join(work, "qemu.log"), os.path.join(work, "maps")
    command = ["qemu-aarch64-static", "-d", "in_asm,exec,nochain", "-D", log, cost, bundle, uri, str(seconds),
               "--maps", maps] + (["--baseline"] if baseline else [])
    run(command)
    sizes, runs = {}, defaultdict(int)
    block_pc, in_block = None, False
    with open(log, errors="replace") as data:
        for line in data:
            if line.startswith("Trace"):
                match = TRACE.match(line)
                if match:
                    runs[int(match.group(1), 16)] += 1
                continue
            if BLOCK_START.match(line):
                block_pc, in_block = None, True
                continue
            if in_block:
                match = INSTRUCTION.match(line)
                if match:
                    pc = int(match.group(1), 16)
                    if block_pc is None:
                        block_pc = pc
                        sizes[pc] = 0
                    sizes[block_pc] += 1
                elif not line.strip():
                    in_block = False
    os.remove(log)
    addresses = AddressMap(maps)
    parts = defaultdict(int)
    plugin_name = os.path.basename(plugin_object)
    for pc, n in runs.items():
        path, offset = addresses.object_at(pc)
        symbol = addresses.symbol_in(path, offset) if os.path.basename(path) == plugin_name else ""
        parts[part_of(path, symbol, plugin_object)] += sizes.get(pc, 0) * n
    return parts


# ----------------------------------------------------------------------------

def per_sample(count, cost, bundle, uri, plugin_object, work):
    """Instructions per sample frame for each part, the host's work taken off."""
    result = {}
    for baseline in (False, True):
        short = count(cost, bundle, uri, SHORT, baseline, plugin_object, work)
        long = count(cost, bundle, uri, LONG, baseline, plugin_object, work)
        frames = (LONG - SHORT) * SAMPLE_RATE
        result[baseline] = {p: (long.get(p, 0) - short.get(p, 0)) / frames for p in PARTS}
    return {p: result[False][p] - result[True][p] for p in PARTS}


def guitarix_bundle(arch, work):
    folder = os.path.join(work, "guitarix-" + arch)
    os.makedirs(folder, exist_ok=True)
    run(["apt-get", "download", "-qq", "-o", "APT::Sandbox::User=root", "guitarix-lv2:" + arch], cwd=folder)
    deb = glob.glob(os.path.join(folder, "guitarix-lv2_*.deb"))[0]
    run(["dpkg-deb", "-x", deb, folder])
    return os.path.join(folder, "usr/lib/lv2/gx_fuzzface.lv2")


def lv2_bundles(build):
    found = {}
    for name in ("KV-7 Fuzz.lv2", "KV-7 Fuzz Mono.lv2"):
        matches = glob.glob(os.path.join(build, "Source/Kv7Fuzz_artefacts/*/LV2", name))
        if not matches:
            sys.exit(f"lv2_cost.py: no {name} in {build}: build it first")
        found[name] = matches[0]
    return found


def plugin_object(bundle):
    """The plug-in's binary, as the bundle's manifest names it."""
    with open(os.path.join(bundle, "manifest.ttl")) as manifest:
        binary = re.search(r"lv2:binary\s+<([^>]+)>", manifest.read()).group(1)
    return os.path.join(bundle, binary.replace("%20", " "))


# The programs each architecture's count needs, and where they come from.
NEEDS = {
    "amd64": [("valgrind", "apt-get install valgrind")],
    "arm64": [("qemu-aarch64-static", "scripts/setup.sh --for-arm64"),
              ("aarch64-linux-gnu-nm", "scripts/setup.sh --for-arm64")],
}


def measure(arch, build, count, work):
    for program, source in NEEDS[arch]:
        if shutil.which(program) is None:
            sys.exit(f"lv2_cost.py: the {arch} count needs {program} ({source})")
    cost = os.path.join(build, "tests/kv7_lv2_cost")
    if not os.access(cost, os.X_OK):
        sys.exit(f"lv2_cost.py: no {cost}: cmake --build {build} --target kv7_lv2_cost")
    bundles = lv2_bundles(build)
    guitarix = guitarix_bundle(arch, work)
    plugins = [
        ("KV-7 Fuzz Mono, a sample", bundles["KV-7 Fuzz Mono.lv2"], "urn:quenmar-pedals:kv7-fuzz-mono", 1),
        ("KV-7 Fuzz stereo, a frame", bundles["KV-7 Fuzz.lv2"], "urn:quenmar-pedals:kv7-fuzz", 1),
        ("KV-7 Fuzz stereo, a channel", None, None, 2),
        ("Guitarix fuzz face, a sample", guitarix, GUITARIX_URI, 1),
    ]
    rows, last = [], None
    for label, bundle, uri, divisor in plugins:
        if bundle is None:
            parts = {p: v / divisor for p, v in last.items()}
        else:
            parts = per_sample(count, cost, bundle, uri, plugin_object(bundle), work)
            last = parts
        rows.append((label, parts))
    return rows


def print_table(title, rows):
    print(title)
    print(f"  {'':30} {'total':>7} {'libm':>7} {'oversampler':>11} {'own part':>8}"
          f"   ({'chain':>6} {'processor+wrapper':>17} {'libc':>6}) {'host':>6}")
    for label, parts in rows:
        total = sum(parts[p] for p in PARTS if p != "host")
        own = sum(parts[p] for p in OWN)
        print(f"  {label:30} {total:7.0f} {parts['libm']:7.0f} {parts['oversampler']:11.0f} {own:8.0f}"
              f"   ({parts['chain']:6.0f} {parts['processor and wrapper']:17.0f} {parts['libc']:6.0f})"
              f" {parts['host']:6.0f}")
    print()


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build", default=os.path.join(ROOT, "build"))
    parser.add_argument("--arm64-build", default=os.path.join(ROOT, "build-arm64"))
    parser.add_argument("--only", choices=["amd64", "arm64"])
    args = parser.parse_args()

    print("Instructions per sample at 48 kHz in blocks of 128, the host's own work subtracted")
    print(f"({LONG} s minus {SHORT} s of audio; each plug-in's runs minus the same host's runs without them;")
    print(" 'host' is what is left of the host's work and should be near 0)\n")
    arm64_rows = None
    with tempfile.TemporaryDirectory() as work:
        if args.only != "arm64":
            print_table("amd64, counted by callgrind:", measure("amd64", args.build, callgrind_costs, work))
        if args.only != "amd64":
            arm64_rows = measure("arm64", args.arm64_build, qemu_costs, work)
            print_table("arm64, counted under qemu:", arm64_rows)

    if arm64_rows:
        print("Raspberry Pi 4 estimate (Cortex-A72 at 1.5 GHz, one core), mono against mono:")
        for label, parts in arm64_rows:
            if "a sample" not in label:
                continue
            per_second = sum(parts[p] for p in PARTS if p != "host") * SAMPLE_RATE
            print(f"  {label.split(',')[0]:20} {100 * per_second / 3e9:4.1f} % of a core at 2 instructions a cycle, "
                  f"{100 * per_second / 1.5e9:4.1f} % at 1")


if __name__ == "__main__":
    main()
