#!/usr/bin/env python3
"""How each factory preset sounds, in figures: the demo riff rendered through
it by kv7-render, measured against the riff with the pedal off.

- loudness: RMS level against the pedal off, in dB (0 is as loud as off)
- brightness: the frequency of a sine whose slope is as steep, relative to
  its level, as the render's (RMS of the sample-to-sample difference over RMS)
- crest: peak over RMS in dB; the harder the fuzz clips, the lower it is

Usage: benchmarks/preset_sounds.py [BUILD_DIR]
"""
import math
import os
import subprocess
import sys
import tempfile

from floatwav import read_float_wav

SAMPLE_RATE = 48000


def rms(values):
    return math.sqrt(sum(v * v for v in values) / len(values))


def measure(samples):
    level = rms(samples)
    slope = rms([b - a for a, b in zip(samples, samples[1:])])
    brightness = SAMPLE_RATE / math.pi * math.asin(min(1.0, slope / level / 2))
    crest = 20 * math.log10(max(abs(v) for v in samples) / level)
    return level, brightness, crest


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    build = sys.argv[1] if len(sys.argv) > 1 else os.path.join(root, "build")
    render = os.path.join(build, "tools", "render", "kv7-render")
    names = [line.split(":")[0] for line in
             subprocess.run([render, "--list-presets"], check=True, capture_output=True, text=True).stdout.splitlines()]

    with tempfile.TemporaryDirectory() as folder:
        subprocess.run([render, "--out-dir", folder], check=True, capture_output=True)
        dry_level, dry_brightness, dry_crest = measure(read_float_wav(os.path.join(folder, "demo_dry.wav"))[0])
        print("%-18s %9s %11s %7s" % ("", "loudness", "brightness", "crest"))
        print("%-18s %6.1f dB %8.0f Hz %4.1f dB" % ("pedal off", 0.0, dry_brightness, dry_crest))
        for name in names:
            stem = name.lower().replace(" ", "-")
            level, brightness, crest = measure(read_float_wav(os.path.join(folder, "demo_preset_%s.wav" % stem))[0])
            print("%-18s %6.1f dB %8.0f Hz %4.1f dB" % (name, 20 * math.log10(level / dry_level), brightness, crest))


if __name__ == "__main__":
    main()
