# Cross-builds KV-7 Fuzz for 64-bit ARM Linux (Raspberry Pi 4 and 5, and the
# pedalboards built on them) on an amd64 Debian machine, with Debian's cross
# toolchain (crossbuild-essential-arm64) and the arm64 -dev packages installed
# beside the machine's own through multiarch (scripts/setup.sh --for-arm64).
#
# JUCE builds its juceaide for the build machine by itself. Programs of this
# build that the build runs (kv7-lv2-bundle writing the LV2 descriptions,
# kv7-snapshot drawing the pedalboard face, kv7-render writing the presets),
# and the tests, run under qemu's user-mode emulation.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
# The package strips its arm64 programs and plug-ins with the cross binutils.
find_program(CMAKE_STRIP aarch64-linux-gnu-strip REQUIRED)

find_program(KV7_QEMU_AARCH64 qemu-aarch64-static REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR "${KV7_QEMU_AARCH64}")

# The arm64 libraries' pkg-config files, not the machine's own.
set(PKG_CONFIG_EXECUTABLE aarch64-linux-gnu-pkg-config CACHE FILEPATH "pkg-config for arm64")
