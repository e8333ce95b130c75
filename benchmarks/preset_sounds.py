#!/usr/bin/env python3
"""How each factory preset sounds, in figures: the demo riff rendered through
it by kv7-render, beside the riff with the pedal off and at the default knobs.

- loudness: EBU R128 integrated loudness in LUFS, and against the default
  knobs in LU (libebur128)
- RMS: the plain RMS level in dBFS
- peak: the largest sample in dBFS
- brightness: the frequency of a sine whose slope is as steep, relative to
  its level, as the render's (RMS of the sample-to-sample difference over RMS)
- crest: peak over RMS in dB; the harder the fuzz clips, the lower it is

With --match LU it also finds, for each preset, the Volume (to the knob's
step, 0.001) that puts it LU from the default knobs' loudness at its own
Sustain and Tone, and prints its loudness and peak there.

Usage: benchmarks/preset_sounds.py [BUILD_DIR] [--match LU]
"""
import math
import os
import re
import subprocess
import sys
import tempfile

from floatwav import read_float_wav
from loudness import loudness_and_peak

SAMPLE_RATE = 48000
PRESET_LINE = re.compile(r"^(.*?): .* \(sustain ([\d.]+), tone ([\d.]+), volume ([\d.]+)\)$")


def rms(values):
    return math.sqrt(sum(v * v for v in values) / len(values))


def measure(path):
    samples = read_float_wav(path)[0]
    level = rms(samples)
    slope = rms([b - a for a, b in zip(samples, samples[1:])])
    brightness = SAMPLE_RATE / math.pi * math.asin(min(1.0, slope / level / 2))
    loudness, peak = loudness_and_peak(samples, SAMPLE_RATE)
    return loudness, 20 * math.log10(level), peak, brightness


class Renderer:
    def __init__(self, build, folder):
        self.program = os.path.join(build, "tools", "render", "kv7-render")
        self.folder = folder
        subprocess.run([self.program, "--out-dir", folder], check=True, capture_output=True)
        self.dry = os.path.join(folder, "demo_dry.wav")

    def presets(self):
        listing = subprocess.run([self.program, "--list-presets"], check=True, capture_output=True, text=True).stdout
        return [(m.group(1), float(m.group(2)), float(m.group(3)), float(m.group(4)))
                for m in map(PRESET_LINE.match, listing.splitlines()) if m]

    def render(self, *options):
        out = os.path.join(self.folder, "render.wav")
        subprocess.run([self.program, self.dry, "-o", out, "--quiet", *options], check=True, capture_output=True)
        return out

    def measure_at(self, sustain, tone, volume):
        return measure(self.render("--sustain", repr(sustain), "--tone", repr(tone), "--volume", repr(volume)))

    def loudness_at(self, sustain, tone, volume):
        return self.measure_at(sustain, tone, volume)[0]

    def volume_for(self, sustain, tone, volume, loudness):
        """The Volume, on the knob's steps, that brings these knobs nearest to
        that loudness: Volume is a square law, 40 dB a decade, until the
        limiter bends it, so a few corrections find it, and then the nearer
        of the two steps around it."""
        for _ in range(12):
            reached = self.loudness_at(sustain, tone, volume)
            if abs(loudness - reached) < 0.001:
                break
            volume = min(1.0, max(0.001, volume * 10 ** ((loudness - reached) / 40)))
        steps = {min(1.0, max(0.001, round(f(volume * 1000) / 1000, 3))) for f in (math.floor, math.ceil)}
        return min(steps, key=lambda step: abs(loudness - self.loudness_at(sustain, tone, step)))


def main():
    args = sys.argv[1:]
    match = None
    if "--match" in args:
        at = args.index("--match")
        match = float(args[at + 1])
        del args[at:at + 2]
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    build = args[0] if args else os.path.join(root, "build")

    with tempfile.TemporaryDirectory() as folder:
        renderer = Renderer(build, folder)
        default = measure(renderer.render())
        presets = renderer.presets()
        rows = [("pedal off", renderer.dry), ("default knobs", None)]
        rows += [(name, os.path.join(folder, "demo_preset_%s.wav" % name.lower().replace(" ", "-")))
                 for name, *_ in presets]
        print("%-18s %20s %11s %11s %10s %8s" % ("demo riff", "loudness", "RMS", "peak", "brightness", "crest"))
        for name, path in rows:
            loudness, level, peak, brightness = measure(path) if path else default
            print("%-18s %6.2f LUFS %+6.2f LU %6.2f dBFS %6.2f dBFS %6.0f Hz %5.1f dB"
                  % (name, loudness, loudness - default[0], level, peak, brightness, peak - level))

        if match is not None:
            print("\nVolume for %+.2f LU against the default knobs (%.2f LUFS), Sustain and Tone kept:"
                  % (match, default[0]))
            for name, sustain, tone, volume in presets:
                matched = renderer.volume_for(sustain, tone, volume, default[0] + match)
                loudness, _, peak, _ = renderer.measure_at(sustain, tone, matched)
                print("%-18s volume %.3f  %+6.2f LU %6.2f dBFS" % (name, matched, loudness - default[0], peak))


if __name__ == "__main__":
    main()
