#!/usr/bin/env bash
# Writes the package's machine-readable copyright file (DEP-5): the project's
# own files under the AGPL, version 3 or later, then the parts of JUCE that
# the plug-ins and programs are compiled from, as JUCE's own Debian copyright
# file lists them (the stanzas of the modules we link, their paths under
# juce/), then the texts of every licence those name, verbatim from that file.
# The AGPL's text comes from there too, never from this repository.
# Usage: cmake/write-copyright.sh JUCE_COPYRIGHT JUCE_VERSION OUT MODULE...
set -euo pipefail

juce_copyright="$1" juce_version="$2" out="$3"
shift 3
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
                if (s == 1) sub(/\n/, "\nComment: JUCE " version ", compiled into the plug-ins and programs: its own\n Debian copyright file says these parts, their paths under its source tree\n (here juce/), and their licences.\n", kept[s])
                print "\n" kept[s]
            }
            for (l = 1; l <= licences; l++) if (order[l] in used) print "\n" texts[order[l]]
        }' "$juce_copyright"
} > "$out.partial"
mv "$out.partial" "$out"
