#!/usr/bin/env bash
# Writes debian/copyright, the machine-readable copyright file (DEP-5) of the
# source and of the package, which installs it as it stands: the project's
# own files under the AGPL, version 3 or later, and our fixes to JUCE (JUCE's
# code) under JUCE's licence, then the parts of JUCE that the plug-ins and
# programs are compiled from, as JUCE's own Debian copyright file lists them
# (the stanzas of the modules we link, their paths under juce/), then the
# texts of every licence those name, verbatim from that file.
# With --check it writes nothing and fails, showing how, when FILE is not what
# it would write: the suite's check that debian/copyright still says what the
# JUCE it builds on says of itself.
# Usage: cmake/write-copyright.sh [--check] JUCE_COPYRIGHT JUCE_VERSION FILE MODULE...
set -euo pipefail

check=0
if [ "${1:-}" = "--check" ]; then
    check=1
    shift
fi
juce_copyright="$1" juce_version="$2" out="$3"
shift 3
partial="$(mktemp)"
trap 'rm -f "$partial"' EXIT
[ -s "$juce_copyright" ] || { echo "write-copyright.sh: no JUCE copyright file at $juce_copyright" >&2; exit 1; }
grep -q '^License: AGPL-3$' "$juce_copyright" \
    || { echo "write-copyright.sh: $juce_copyright holds no AGPL-3 text" >&2; exit 1; }

{
    cat << 'HEADER'
Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: KV-7 Fuzz

Files: *
Copyright: 2026-2027 Quenmar Pedals
License: AGPL-3+
 KV-7 Fuzz is free software: you can redistribute it and/or modify it under
 the terms of the GNU Affero General Public License as published by the Free
 Software Foundation, either version 3 of the License, or (at your option)
 any later version.
 .
 KV-7 Fuzz is distributed in the hope that it will be useful, but WITHOUT ANY
 WARRANTY; without even the implied warranty of MERCHANTABILITY or FITNESS
 FOR A PARTICULAR PURPOSE. See the GNU Affero General Public License for more
 details.
 .
 The full text of the GNU Affero General Public License version 3 is below,
 under License: AGPL-3.

Files: cmake/patches/*
Copyright: 2015-2025, Raw Material Software Ltd
           2026-2027 Quenmar Pedals
License: AGPL-3
Comment: Our fixes to JUCE, which the build applies to its copy of JUCE's
 modules: JUCE's code, changed, under JUCE's licence.
HEADER
    # Paragraph by paragraph: a JUCE stanza is kept when each of its paths is
    # the whole tree or lies in a module we link; a licence text when a kept
    # stanza names that licence.
    LC_ALL=C awk -v modules="$*" -v version="$juce_version" '
        BEGIN {
            RS = ""; FS = "\n"
            n = split(modules, list, " ")
            for (i = 1; i <= n; i++) linked["modules/" list[i]] = 1
        }
        function inLinkedModule(path,   parts) {
            if (path == "*") return 1
            if (path ~ /\/oboe\//) return 0  # Android'"'"'s audio, in a module we link
            split(path, parts, "/")
            return (parts[1] "/" parts[2]) in linked
        }
        /^Files:/ {
            paths = ""; licence = ""; rest = ""; keep = 1; inFiles = 0
            for (i = 1; i <= NF; i++) {
                line = $i
                if (line ~ /^Files:/) { sub(/^Files: */, "", line); inFiles = 1 }
                else if (line !~ /^ /) inFiles = 0
                if (inFiles) {
                    m = split(line, words, " ")
                    for (j = 1; j <= m; j++) { keep = keep && inLinkedModule(words[j]); paths = paths " juce/" words[j] }
                    continue
                }
                rest = rest "\n" $i
                if ($i ~ /^License:/) { licence = $i; sub(/^License: */, "", licence) }
            }
            if (!keep) next
            m = split(licence, names, / (and|or) /)
            for (j = 1; j <= m; j++) used[names[j]] = 1
            kept[++stanzas] = "Files:" paths rest
            next
        }
        /^License:/ { name = $1; sub(/^License: */, "", name); texts[name] = $0; order[++licences] = name }
        END {
            for (s = 1; s <= stanzas; s++) {
                if (s == 1) sub(/\n/, "\nComment: JUCE " version ", compiled into the plug-ins and programs from Debian'"'"'s\n juce-modules-source (the package'"'"'s Built-Using), not part of this source\n tree: its own Debian copyright file says these parts, their paths under\n its source tree (here juce/), and their licences.\n", kept[s])
                print "\n" kept[s]
            }
            for (l = 1; l <= licences; l++) if (order[l] in used) print "\n" texts[order[l]]
        }' "$juce_copyright"
} > "$partial"
if [ $check = 0 ]; then
    cp "$partial" "$out"
elif ! diff -u "$out" "$partial"; then
    echo "write-copyright.sh: $out is not what $juce_copyright gives (above): run cmake/write-copyright.sh $juce_copyright $juce_version $out $*" >&2
    exit 1
fi
