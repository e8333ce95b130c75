#!/usr/bin/python3
"""Both LV2 pedals through lv2lint, the LV2 plug-ins' own linter.

Builds lv2lint from its sources beside the project (shared/lv2lint, with its
build script, into the cache folder given) and runs it with every test shown
(-S all) on the stereo and the mono bundle as built, its UI check included,
on the X display it runs under. No test may fail, and no test may warn but
those the pedal's design brings (WARNINGS_OF_THE_DESIGN, each with its
reason). Prints a summary line per pedal. Exits 77 (skipped) when lv2lint's
sources are not there, or what its build needs is not installed.
"""

import argparse
import collections
import ctypes
import os
import re
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

SKIPPED = 77

# What lv2lint warns of that the design itself brings.
WARNINGS_OF_THE_DESIGN = {
    # The editor works on the plug-in instance itself (instance-access), in
    # the library the DSP is in.
    "UI Instance Access": "the editor works on the instance itself",
    "UI Mixed DSP/UI": "the editor lies in the library the DSP is in",
    # JUCE's editor draws with these.
    "Plugin Linking": "JUCE's graphics libraries (freetype, fontconfig, png, jpeg, X11)",
    "UI Linking": "JUCE's graphics libraries (freetype, fontconfig, png, jpeg, X11)",
}

RESULT = re.compile(r"^\s*\[(PASS|NOTE|WARN|FAIL)\]\s+(.*?)\s*$")
SUBJECT = re.compile(r"^\s*(<[^>]*>|\{[^}]*\})\s*$")


def log(message):
    print(f"lv2lint: {message}", flush=True)


def build_lv2lint(sources, cache):
    """The program's path, as the sources' build script prints it last."""
    built = subprocess.run(["bash", str(sources / "build.sh"), str(cache)], capture_output=True, text=True)
    if built.returncode != 0:
        sys.exit(f"lv2lint: its build failed (scripts/setup.sh --for-tests installs what it needs):\n"
                 f"{built.stdout}{built.stderr}")
    return built.stdout.strip().splitlines()[-1]


def hold_display():
    """A connection to the display, held open: an X server whose last client
    leaves starts afresh, and a client that connects while it does (the next
    pedal's lv2lint) may be refused. The display is left bare otherwise: the
    editor makes the window manager's atoms JUCE needs itself."""
    xlib = ctypes.CDLL("libX11.so.6")
    xlib.XOpenDisplay.restype = ctypes.c_void_p
    xlib.XOpenDisplay.argtypes = [ctypes.c_char_p]
    display = xlib.XOpenDisplay(None)
    if not display:
        sys.exit("lv2lint: the UI check needs an X display, and there is none (DISPLAY="
                 f"{os.environ.get('DISPLAY', '')!r}): run it under xvfb-run")
    return display


def specifications_only(folder):
    """An LV2 path of the system's bundles but any installed pedal's, so that
    lv2lint finds the built bundles alone under their URIs."""
    for bundle in Path("/usr/lib/lv2").iterdir():
        if not bundle.name.startswith("KV-7 Fuzz"):
            (folder / bundle.name).symlink_to(bundle)
    return str(folder)


def lint(lv2lint, bundle, uri, lv2_path):
    """lv2lint's return code, its output, and its results: (level, test,
    subject) in order."""
    environment = dict(os.environ, LV2_PATH=lv2_path)
    run = subprocess.run([lv2lint, "-S", "all", "-I", f"{bundle}/", uri], capture_output=True, text=True,
                         env=environment)
    output = run.stdout + run.stderr
    results, subject = [], uri
    for line in output.splitlines():
        if match := SUBJECT.match(line):
            subject = match.group(1)
        elif match := RESULT.match(line):
            results.append((match.group(1), match.group(2), subject))
    return run.returncode, output, results


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--sources", type=Path, required=True, help="lv2lint's sources with their build.sh")
    parser.add_argument("--cache", type=Path, required=True, help="where lv2lint is built")
    parser.add_argument("--pedal", nargs=2, action="append", metavar=("BUNDLE", "URI"), required=True)
    args = parser.parse_args()

    if not (args.sources / "build.sh").is_file():
        print(f"skipped: lv2lint's sources are not at {args.sources}")
        return SKIPPED
    # As for a host that is not installed (a package build has neither).
    if shutil.which("meson") is None or subprocess.run(["pkg-config", "--exists", "libelf"]).returncode != 0:
        print("skipped: what lv2lint's build needs is not installed (scripts/setup.sh --for-tests: meson, libelf-dev)")
        return SKIPPED

    lv2lint = build_lv2lint(args.sources, args.cache)
    display = hold_display()  # noqa: F841 (held until the end)
    faults = []
    with tempfile.TemporaryDirectory() as folder:
        lv2_path = specifications_only(Path(folder))
        for bundle, uri in args.pedal:
            status, output, results = lint(lv2lint, bundle, uri, lv2_path)
            counts = collections.Counter(level for level, _, _ in results)
            warned = sorted({test for level, test, _ in results if level == "WARN"})
            log(f"{uri}: {counts['PASS']} passed, {counts['NOTE']} notes, {counts['WARN']} warnings "
                f"({', '.join(warned) or 'none'}), {counts['FAIL']} failed")

            own = [f"{level} {test} ({subject})" for level, test, subject in results
                   if level == "FAIL" or (level == "WARN" and test not in WARNINGS_OF_THE_DESIGN)]
            if not any(test == "UI Instantiation" for _, test, _ in results):
                own.append("its UI check did not run")
            if status != 0 or own:
                faults.append(uri)
                print(output)
                log(f"{uri}: lv2lint returned {status}: {'; '.join(own)}")
            for test in warned:
                if test in WARNINGS_OF_THE_DESIGN:
                    log(f"  {test}: {WARNINGS_OF_THE_DESIGN[test]}")
    if faults:
        log(f"faults in {', '.join(faults)} (above)")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
