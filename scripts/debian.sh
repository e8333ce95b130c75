# Facts about the Debian system the scripts run on; sourced by them.

# This system's release codename (bookworm, trixie, ...).
debian_release() {
    (. /etc/os-release && echo "${VERSION_CODENAME:-}")
}

# The mirror serving a release, read from this machine's apt sources: one-line
# entries, and deb822 stanzas with their fields in any order. Prints nothing
# when there is none.
system_mirror() {
    local release="$1"
    local files=()
    [ -f /etc/apt/sources.list ] && files+=(/etc/apt/sources.list)
    for f in /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources; do
        [ -f "$f" ] && files+=("$f")
    done
    [ ${#files[@]} -gt 0 ] || return 0
    awk -v want="$release" '
        function stanza_end() {
            if (uris != "" && types ~ /(^| )deb( |$)/ && enabled != "no")
                for (j = 1; j <= nsuites; j++)
                    if (suites[j] == want) { split(uris, u, " "); print u[1]; found = 1; exit }
            uris = ""; types = ""; enabled = ""; nsuites = 0
        }
        FNR == 1 { stanza_end() }
        /^[[:space:]]*#/ { next }
        /^deb[[:space:]]/ {
            i = 2; if ($i ~ /^\[/) { while ($i !~ /\]$/) i++; i++ }
            if ($(i + 1) == want) { print $i; found = 1; exit }
            next
        }
        /^[[:space:]]*$/ { stanza_end(); next }
        tolower($1) == "uris:"    { $1 = ""; uris = $0; sub(/^ +/, "", uris) }
        tolower($1) == "types:"   { $1 = ""; types = $0; sub(/^ +/, "", types) }
        tolower($1) == "enabled:" { enabled = tolower($2) }
        tolower($1) == "suites:"  { nsuites = 0; for (j = 2; j <= NF; j++) suites[++nsuites] = $j }
        END { if (!found) stanza_end() }
    ' "${files[@]}"
}
