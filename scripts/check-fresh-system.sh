#!/usr/bin/env bash
# Proves the README's two commands on a fresh Debian system. Builds a minimal
# root of the given release with mmdebstrap from this machine's own mirror,
# copies the checkout in, and runs there, as a new user would:
#   - with --package DEB first: installs the package with apt, renders the demo
#     with the installed plug-in, checks its presets, removes the package and
#     checks that nothing of it is left; then checks it, and each package
#     --lint names (another architecture's), with the release's own lintian,
#     appstreamcli and desktop-file-validate (scripts/check-package.sh), and
#     runs the package's autopkgtests (debian/tests) against it;
#   - with --source-package (Debian 13 and later, and unstable, where this is
#     all that runs: its JUCE is the one the package builds on): builds the
#     Debian package from the source package of the checkout's last commit
#     (scripts/source-package.sh --ref HEAD) with dpkg-buildpackage -b, from its
#     Build-Depends alone and with no network while it builds (the test suite
#     runs at build time), and checks what it built as above, and the
#     source with lintian;
#   - scripts/build.sh, then the quick test mode of scripts/test.sh
#     (KV7_SKIP_README=1 leaves them out).
# With --arch arm64 the root is an arm64 one, run under qemu's user-mode
# emulation as a Raspberry Pi pedalboard's system: there the package (an
# arm64 one, which --package must name) is installed and the demo rendered as
# above, and instead of the README's commands (a native build under emulation
# would take hours) the LV2 tests of the arm64 build the package came from run
# against it, without a display, as on a headless pedalboard.
# With --base-only it only makes the minimal root (kept as a tarball), so
# that CI can have the slow emulated one made while other work runs.
# With --suite (unstable; after --source-package, if given) the test suite is
# built in the same root, on the JUCE modules its package installed: under
# AddressSanitizer and UndefinedBehaviorSanitizer with clang (asan), or as
# JUCE released them, without our fixes (without-fixes, and asan-without-fixes
# for the two faults that are undefined behaviour), to audit the fixes for
# that JUCE as scripts/check-upstream-juce.sh does for an upstream tree.
# Usage (as root): scripts/check-fresh-system.sh bookworm|trixie|sid [--arch arm64] [--package DEB [--lint DEB]... | --base-only] [--source-package] [--suite MODE]
#
# This runs as root on a developer's or CI's machine, so the root is handled
# with care: it gets a fresh /proc, /dev/pts and /dev/shm of its own and never
# the machine's /dev (mmdebstrap's root has the device nodes a build needs);
# when done, every process left inside it is stopped and everything unmounted,
# and the root is deleted only once nothing is mounted below it, with
# rm --one-file-system. The minimal root (as a tarball) and a compiler cache
# are kept in the user's cache folder so that repeat runs are fast.
set -euo pipefail

. "$(dirname "${BASH_SOURCE[0]}")/env.sh"
. "$ROOT/scripts/debian.sh"

release="${1:-}"
case "$release" in
    bookworm | trixie | sid) ;;
    unstable) release=sid ;;
    *)
        echo "usage: scripts/check-fresh-system.sh bookworm|trixie|sid [--arch arm64] [--package DEB [--lint DEB]... | --base-only] [--source-package] [--suite asan|without-fixes|asan-without-fixes]" >&2
        exit 2
        ;;
esac
shift
arch="$(dpkg --print-architecture)"
package=""
lint=()
base_only=0
source_package=0
suite=""
while [ $# -gt 0 ]; do
    case "$1" in
        --arch) arch="${2:?--arch needs arm64}" && shift ;;
        --package) package="$(realpath "${2:?--package needs the path of a .deb}")" && shift ;;
        --lint) lint+=("$(realpath "${2:?--lint needs the path of a .deb}")") && shift ;;
        --base-only) base_only=1 ;;
        --source-package) source_package=1 ;;
        --suite) suite="${2:?--suite needs asan, without-fixes or asan-without-fixes}" && shift ;;
        *)
            echo "usage: scripts/check-fresh-system.sh bookworm|trixie|sid [--arch arm64] [--package DEB [--lint DEB]... | --base-only] [--source-package] [--suite asan|without-fixes|asan-without-fixes]" >&2
            exit 2
            ;;
    esac
    shift
done
foreign=0
[ "$arch" = "$(dpkg --print-architecture)" ] || foreign=1
[ "$release" != sid ] || [ $source_package = 1 ] || [ -n "$suite" ] || [ $base_only = 1 ] \
    || fail "unstable is checked with --source-package: its JUCE is the one the package builds on"
case "$suite" in
    "" | asan | without-fixes | asan-without-fixes) ;;
    *) fail "--suite is asan, without-fixes or asan-without-fixes, not $suite" ;;
esac
[ -z "$suite" ] || [ "$release" = sid ] || fail "--suite is for sid"

[ "$(id -u)" -eq 0 ] || fail "building a root and entering it needs root"
# mmdebstrap makes the root; for another architecture's it needs arch-test.
tools=(mmdebstrap)
[ $foreign = 0 ] || tools+=(arch-test)
for tool in "${tools[@]}"; do
    if ! command -v "$tool" > /dev/null; then
        log "installing $tool"
        DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "$tool" >&2 \
            || fail "could not install $tool"
    fi
done

# A foreign root's programs run through the kernel's binfmt_misc, which hands
# them to qemu; the F flag makes the kernel keep the interpreter open, so it
# works inside the root without a copy of qemu there.
ensure_emulation() {
    local qemu="qemu-$1"
    local rule="/usr/lib/binfmt.d/$qemu.conf"
    [ -f "$rule" ] && command -v "$qemu-static" > /dev/null \
        || fail "running $arch programs needs qemu's user-mode emulation: apt-get install qemu-user-static (scripts/setup.sh --for-arm64 installs it)"
    local binfmt=/proc/sys/fs/binfmt_misc
    if [ ! -e "$binfmt/register" ]; then
        log "mounting binfmt_misc"
        mount -t binfmt_misc binfmt_misc "$binfmt" \
            || fail "binfmt_misc is not mounted and cannot be: run 'mount -t binfmt_misc binfmt_misc $binfmt' as root (a container needs it from its host)"
    fi
    if [ ! -e "$binfmt/$qemu" ]; then
        log "registering $qemu with binfmt_misc"
        cat "$rule" > "$binfmt/register" || fail "could not register $qemu with binfmt_misc: register $rule by hand"
    fi
    grep -qx enabled "$binfmt/$qemu" || fail "$qemu is registered with binfmt_misc but disabled: echo 1 > $binfmt/$qemu"
}

if [ $foreign = 1 ]; then
    [ "$arch" = arm64 ] || fail "foreign roots are arm64 only, not $arch"
    [ -n "$package" ] || [ $base_only = 1 ] || fail "an $arch root checks an $arch package: name it with --package"
    ensure_emulation aarch64
fi

mirror="${KV7_DEBIAN_MIRROR:-$(system_mirror "$(debian_release)")}"
[ -n "$mirror" ] || fail "found no Debian mirror in this machine's apt sources: set KV7_DEBIAN_MIRROR to a Debian mirror's URL"

# Unstable's Release file is renewed with each push to the archive; a mirror
# that is not refreshed so often serves one whose Valid-Until has passed,
# which apt refuses. (mmdebstrap writes the option into the root's own apt
# configuration too, so its later updates accept it as well.)
mirror_options=()
[ "$release" != sid ] || mirror_options=(--aptopt='Acquire::Check-Valid-Until "false"')

CACHE="${XDG_CACHE_HOME:-$HOME/.cache}/kv7-fuzz/fresh-system"
base="$CACHE/$release-$arch-base.tar"
ccache_dir="$CACHE/$release-ccache"
root="$CACHE/$release-$arch-root"
mkdir -p "$CACHE" "$ccache_dir"

mounted_below() {
    awk -v prefix="$root/" '$2 == substr(prefix, 1, length(prefix) - 1) || index($2, prefix) == 1 { print $2 }' /proc/mounts
}

# The processes whose root is the fresh root.
processes_inside() {
    local pid
    for pid in $(ls /proc | grep -E '^[0-9]+$'); do
        if [ "$(readlink "/proc/$pid/root" 2> /dev/null)" = "$root" ]; then
            echo "$pid"
        fi
    done
}

# Stops what still runs inside the root, unmounts what this script mounted
# and deletes the root only when nothing is mounted below it any more.
remove_root() {
    [ -d "$root" ] || return 0
    local pid tries
    # Killed, a process still holds its mounts until it is gone, which a busy
    # machine may take a while to get to: the unmounting waits until none is
    # left (for ten minutes at most, a guard against a process stuck in the
    # kernel).
    for ((tries = 0; tries < 6000; ++tries)); do
        [ -z "$(processes_inside)" ] && break
        for pid in $(processes_inside); do
            kill -KILL "$pid" 2> /dev/null || true
        done
        sleep 0.1
    done
    local target
    for target in "$root/dev/shm" "$root/dev/pts" "$root/proc"; do
        if mountpoint -q "$target" 2> /dev/null; then
            umount "$target" || umount -l "$target" || true
        fi
    done
    if [ -n "$(mounted_below)" ]; then
        log "not deleting $root: still mounted below it: $(mounted_below | tr '\n' ' ')"
        return 1
    fi
    rm -rf --one-file-system "$root"
}

run_inside() {
    chroot "$root" /usr/bin/env -i HOME=/root PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
        LANG=C.UTF-8 CCACHE_DIR=/var/cache/kv7-ccache DEBIAN_FRONTEND=noninteractive \
        bash -c "$1"
}

remove_root || fail "clean up $root by hand first"
trap 'remove_root || true' EXIT

started=$SECONDS
if [ ! -f "$base" ]; then
    log "creating a minimal $release root from $mirror"
    mmdebstrap --variant=minbase --format=tar --arch="$arch" --include=ca-certificates,debian-archive-keyring \
        "${mirror_options[@]}" "$release" "${base%.tar}.partial.tar" "$mirror" >&2
    mv "${base%.tar}.partial.tar" "$base"
    log "minimal root created in $((SECONDS - started)) s"
fi
[ $base_only = 0 ] || exit 0

mkdir -p "$root"
tar -C "$root" -xf "$base"
mkdir -p "$root/proc" "$root/dev/pts" "$root/dev/shm" "$root/src" "$root/var/cache/kv7-ccache"
mount -t proc proc "$root/proc"
mount -t devpts -o newinstance,ptmxmode=0666 devpts "$root/dev/pts"
mount -t tmpfs -o mode=1777 tmpfs "$root/dev/shm"
cp /etc/resolv.conf "$root/etc/resolv.conf" 2> /dev/null || true

# The checkout as git sees it (tracked and new files, nothing ignored), and
# the compiler cache of earlier runs.
(cd "$ROOT" && git ls-files -z --cached --others --exclude-standard | tar -cf - --null -T -) | tar -C "$root/src" -xf -
cp -a "$ccache_dir/." "$root/var/cache/kv7-ccache/"

if [ -n "$package" ]; then
    cp "$package" "$root/tmp/"
    name="$(basename "$package")"
    log "installing $name on a fresh $release"
    run_inside "set -e
        apt-get update -qq
        apt-get install -y -qq --no-install-recommends ./tmp/$name > /dev/null
        cd /tmp
        kv7-render --version
        kv7-render --out-dir /tmp/demo
        kv7-render --plugin '/usr/lib/vst3/KV-7 Fuzz.vst3' /tmp/demo/demo_dry.wav -o /tmp/wet.wav --sustain 0.8
        # The factory presets where VST3 hosts look, and in the LV2 bundles.
        presets=\$(kv7-render --list-presets | wc -l)
        files=\$(ls '/usr/share/vst3/presets/Quenmar Pedals/KV-7 Fuzz/'*.vstpreset | wc -l)
        if [ \"\$files\" != \"\$presets\" ] || ! grep -q pset:Preset '/usr/lib/lv2/KV-7 Fuzz.lv2/presets.ttl' \\
            || ! grep -q pset:Preset '/usr/lib/lv2/KV-7 Fuzz Mono.lv2/presets.ttl'; then
            echo \"the package holds \$files VST3 presets of \$presets, or lacks LV2 presets\" >&2
            exit 1
        fi
        # Both LV2 bundles bring their pedalboard face, listed where lilv finds it.
        for bundle in '/usr/lib/lv2/KV-7 Fuzz.lv2' '/usr/lib/lv2/KV-7 Fuzz Mono.lv2'; do
            if ! grep -q '<modgui.ttl>' \"\$bundle/manifest.ttl\" || [ ! -s \"\$bundle/modgui/icon.html\" ] \\
                || [ ! -s \"\$bundle/modgui/knob.png\" ]; then
                echo \"\$bundle lacks its pedalboard face\" >&2
                exit 1
            fi
        done
        # The headless rig's service is installed, and enabled for no one.
        if [ ! -f /usr/lib/systemd/user/kv7-fuzz.service ] \\
            || ls /etc/systemd/user/*.wants/kv7-fuzz.service /var/lib/systemd/deb-systemd-user-helper-enabled/kv7-fuzz.service* > /dev/null 2>&1; then
            echo \"the package lacks the rig's user service, or enabled it for every user\" >&2
            exit 1
        fi
        # The app and the LV2 plug-ins find every library they link.
        missing=\$(ldd /usr/bin/kv7-fuzz '/usr/lib/lv2/KV-7 Fuzz.lv2/libKV-7 Fuzz.so' \\
            '/usr/lib/lv2/KV-7 Fuzz Mono.lv2/libKV-7 Fuzz Mono.so' | grep 'not found' || true)
        if [ -n \"\$missing\" ]; then
            echo \"the package's programs lack libraries: \$missing\" >&2
            exit 1
        fi
        apt-get purge -y -qq kv7-fuzz > /dev/null
        left=\$(ls -d '/usr/lib/vst3/KV-7 Fuzz.vst3' '/usr/lib/lv2/KV-7 Fuzz.lv2' '/usr/lib/lv2/KV-7 Fuzz Mono.lv2' /usr/bin/kv7-fuzz /usr/bin/kv7-render \\
            /usr/libexec/kv7-fuzz /usr/share/applications/kv7-fuzz.desktop /usr/share/icons/hicolor/48x48/apps/kv7-fuzz.png \\
            /usr/share/metainfo/com.quenmarpedals.kv7fuzz.metainfo.xml /usr/share/man/man1/kv7-render.1.gz \\
            /usr/share/doc/kv7-fuzz '/usr/share/vst3/presets/Quenmar Pedals' 2> /dev/null || true)
        if [ -n \"\$left\" ] || dpkg -l kv7-fuzz 2> /dev/null | grep -q '^ii'; then
            echo \"removing the package left \$left behind\" >&2
            exit 1
        fi
        echo 'the package installed, rendered, found its libraries and was removed without a trace'"
    if [ $foreign = 0 ]; then
        mkdir -p "$root/tmp/lint"
        cp "$package" "${lint[@]}" "$root/tmp/lint/"
        run_inside "bash /src/scripts/check-package.sh /tmp/lint/*.deb"
        # The package's own tests (debian/tests) against the installed
        # package, as Debian's CI runs them.
        log "running the package's autopkgtests on a fresh $release"
        autopkgtest_started=$SECONDS
        run_inside "set -e
            apt-get install -y -qq --no-install-recommends autopkgtest > /dev/null
            autopkgtest --output-dir /tmp/autopkgtest /tmp/$name /src -- null > /tmp/autopkgtest.log 2>&1 \\
                || { cat /tmp/autopkgtest.log; tail -n +1 /tmp/autopkgtest/*-stderr 2> /dev/null; exit 1; }
            cat /tmp/autopkgtest/summary"
        log "the autopkgtests passed in $((SECONDS - autopkgtest_started)) s"
    fi
fi

if [ $foreign = 1 ]; then
    # The arm64 build the package came from (scripts/package.sh --arch arm64).
    # Its test programs look for the bundles, kv7-render and the fixtures
    # where the build made them, so those go to the same places in the root.
    build="${KV7_BUILD_DIR:-$ROOT/build-$arch}"
    for built in tests/kv7_bundle_tests tests/contract/kv7_contract_tests tests/support/libkv7_thread_stacks.so \
        tools/render/kv7-render tools/libexec/kv7-fuzz/kv7-snapshot tools/lib Source/Kv7Fuzz_artefacts presets; do
        [ -e "$build/$built" ] || fail "$build/$built is missing: build the $arch tests first (cmake --build $build)"
        mkdir -p "$root$build/$(dirname "$built")"
        cp -a "$build/$built" "$root$build/$built"
    done
    # The fixtures, and debian/control, whose maintainer the LV2 pedals name.
    mkdir -p "$root$ROOT/tests" "$root$ROOT/debian"
    cp -a "$ROOT/tests/fixtures" "$root$ROOT/tests/"
    cp "$ROOT/debian/control" "$root$ROOT/debian/"
    log "running the LV2 tests of the $arch build on a fresh $arch $release, without a display"
    tests_started=$SECONDS
    run_inside "set -e
        # Debian's LV2 tools, and what the test programs link: the contract
        # tests' program also holds its X11 editor tests, which do not run here,
        # and the bundle tests' measure of loudness.
        apt-get install -y -qq --no-install-recommends lilv-utils lv2-dev sordi libjack-jackd2-0 libx11-6 libxtst6 \\
            libebur128-1 > /dev/null
        cd /tmp
        # (The display tests need an X server, which a headless pedalboard has
        # not: they run on this machine's build.)
        '$build/tests/kv7_bundle_tests' --warn NoTests '[lv2]~[display]'
        '$build/tests/contract/kv7_contract_tests' --warn NoTests \"the LV2 bundle's run allocates nothing*\""
    log "the LV2 tests took $((SECONDS - tests_started)) s"
    # The same input as another machine rendered it, through each preset of
    # the installed plug-in, to compare the two (scripts/check-arm64.sh).
    if [ -n "${KV7_COMPARE_INPUT:-}" ]; then
        cp "$KV7_COMPARE_INPUT" "$root/tmp/compare-input.wav"
        cp "$ROOT/benchmarks/render_presets.sh" "$root/tmp/"
        run_inside "set -e
            apt-get install -y -qq --no-install-recommends ./tmp/$(basename "$package") > /dev/null
            bash /tmp/render_presets.sh /usr/bin/kv7-render /tmp/compare-input.wav /tmp/compare"
        rm -rf "$CACHE/$release-$arch-renders"
        cp -a "$root/tmp/compare" "$CACHE/$release-$arch-renders"
        log "the installed plug-in's renders are in $CACHE/$release-$arch-renders"
    fi
    log "the $arch package installed, rendered and passed the LV2 tests on a fresh $arch $release in $((SECONDS - started)) s"
    exit 0
fi

if [ $source_package = 1 ] || [ -n "$suite" ]; then
    # The source package as scripts/source-package.sh makes it (the upstream
    # tarball of the commit, git archive's, and debian/), unpacked as a build
    # daemon does, and what its Build-Depends name.
    mkdir -p "$root/tmp/source"
    KV7_SOURCE_DIR="$root/tmp/source" bash "$ROOT/scripts/source-package.sh" --ref HEAD > /dev/null
    run_inside "set -e
        apt-get update -qq
        apt-get install -y -qq --no-install-recommends dpkg-dev > /dev/null
        cd /tmp/source
        dpkg-source -x kv7-fuzz_*.dsc kv7-fuzz > /dev/null
        apt-get build-dep -y -qq /tmp/source/kv7-fuzz > /dev/null"
fi

if [ $source_package = 1 ]; then
    log "building the Debian package from its source on a fresh $release"
    source_started=$SECONDS
    # The build runs in a network namespace of its own, which has no network.
    # lintian checks the source too.
    run_inside "set -e
        cd /tmp/source/kv7-fuzz
        unshare --net dpkg-buildpackage -b -uc -us > /tmp/source/build.log 2>&1 || { tail -n 200 /tmp/source/build.log; exit 1; }
        grep -E '^(100% tests passed|[0-9]+% tests passed)' /tmp/source/build.log
        bash /tmp/source/kv7-fuzz/scripts/check-package.sh /tmp/source/kv7-fuzz_*.deb
        lintian --fail-on error,warning --info --pedantic /tmp/source/kv7-fuzz_*.dsc > /tmp/source/lintian.log 2>&1 \\
            || { cat /tmp/source/lintian.log; exit 1; }
        grep -v '^running with root privileges' /tmp/source/lintian.log || true
        echo \"Built-Using: \$(dpkg-deb -f /tmp/source/kv7-fuzz_*.deb Built-Using)\"" \
        || { mkdir -p "$CACHE/$release-source-package" && cp "$root/tmp/source/build.log" "$CACHE/$release-source-package/" 2> /dev/null || true; exit 1; }
    # What it built, and its log, outlive the root.
    rm -rf "$CACHE/$release-source-package" && mkdir -p "$CACHE/$release-source-package"
    cp "$root/tmp/source/build.log" "$root"/tmp/source/kv7-fuzz_*.deb "$CACHE/$release-source-package/"
    log "the source package built, passed its tests and lintian in $((SECONDS - source_started)) s"
fi

if [ -n "$suite" ]; then
    log "running the test suite on $release's JUCE: $suite"
    suite_started=$SECONDS
    cmake_args="-DCMAKE_BUILD_TYPE=Release"
    case "$suite" in
        asan*) cmake_args="$cmake_args -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DKV7_SANITIZER=address" ;;
    esac
    fixes=1
    case "$suite" in *without-fixes) fixes=0 ;; esac
    # As scripts/test-sanitizers.sh and scripts/check-upstream-juce.sh run
    # it; a fault that hangs ends its test after five minutes.
    status=0
    run_inside "set -e
        case '$suite' in
            asan*)
                apt-get install -y -qq --no-install-recommends clang llvm > /dev/null
                apt-get install -y -qq --no-install-recommends libclang-rt-\$(clang -dumpversion | cut -d. -f1)-dev > /dev/null ;;
        esac
        cd /tmp/source/kv7-fuzz
        if [ $fixes = 1 ]; then
            bash scripts/juce-from-debian.sh /usr/share/juce/modules /tmp/suite-juce
        else
            rm -rf /tmp/suite-juce && mkdir -p /tmp/suite-juce && cp -R /usr/share/juce/modules /tmp/suite-juce/
        fi
        cmake -S . -B /tmp/suite -G Ninja $cmake_args -DKV7_JUCE_DIR=/tmp/suite-juce \
            -DKV7_JUCE_CMAKE_DIR=\$(ls -d /usr/lib/*/cmake/JUCE-* | head -n 1) \
            -DKV7_JUCE_WITHOUT_FIXES=\$([ $fixes = 1 ] && echo OFF || echo ON) > /tmp/suite.log 2>&1
        cmake --build /tmp/suite >> /tmp/suite.log 2>&1 || { tail -n 100 /tmp/suite.log; exit 1; }
        export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1:verify_asan_link_order=0
        export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
        unshare --net xvfb-run -a -s '-screen 0 1280x1024x24' ctest --test-dir /tmp/suite --output-on-failure \
            --timeout 300 -j 2 >> /tmp/suite.log 2>&1 || status=\$?
        sed -n '/tests passed/,\$p' /tmp/suite.log
        exit \${status:-0}" || status=$?
    cp "$root/tmp/suite.log" "$CACHE/$release-suite-$suite.log" 2> /dev/null || true
    log "the suite ($suite) on $release's JUCE took $((SECONDS - suite_started)) s; its log is $CACHE/$release-suite-$suite.log"
    [ $status = 0 ] || fail "the suite ($suite) failed on $release's JUCE"
fi

# Unstable is proven by its source package alone: the README's commands build
# on the JUCE source scripts/setup.sh fetches, the same on every release.
[ "$release" != sid ] || exit 0

# (KV7_SKIP_README=1 stops here: a run that checks the package alone.)
if [ "${KV7_SKIP_README:-0}" = 1 ]; then
    log "the package checks passed on a fresh $release in $((SECONDS - started)) s (the README's commands skipped)"
    exit 0
fi

log "running the README's commands on a fresh $release"
build_started=$SECONDS
run_inside "set -e; cd /src; bash scripts/build.sh"
log "scripts/build.sh took $((SECONDS - build_started)) s"
test_started=$SECONDS
# (The soak runs pass their settings for Ardour's reopen step and the tracing
# of thread cancels on; scripts/soak-tests.sh says what they do.)
run_inside "set -e; cd /src; KV7_SANITIZERS=0 KV7_ARDOUR_REOPENS=${KV7_ARDOUR_REOPENS:-1} \
    KV7_TRACE_THREAD_CANCEL=${KV7_TRACE_THREAD_CANCEL:-0} bash scripts/test.sh"
log "scripts/test.sh (quick) took $((SECONDS - test_started)) s"

rm -rf "$ccache_dir" && mkdir -p "$ccache_dir" && cp -a "$root/var/cache/kv7-ccache/." "$ccache_dir/"
log "the README's commands passed on a fresh $release in $((SECONDS - started)) s"
