# What `cmake --install` puts where, and the Debian package scripts/package.sh
# builds from it: the bundles where Linux hosts look for system-wide VST3 and
# LV2 plug-ins (the LV2 presets inside its bundle, the VST3 preset files where
# VST3 hosts look for presets), the standalone app with its menu entry and
# icon (the pedal's picture), and kv7-render (and the kv7-snapshot it runs)
# beside the system's programs. The version is the project's own.

# What the install rules below take, built by one target: the package
# (scripts/package.sh) and the quick start's install for the user
# (scripts/build.sh) build it and install from it.
add_custom_target(kv7_delivery)
add_dependencies(kv7_delivery
    Kv7Fuzz_VST3 Kv7Fuzz_LV2 Kv7FuzzMono_LV2 Kv7Fuzz_VST3_Presets Kv7Fuzz_Standalone kv7-render kv7-snapshot)

install(DIRECTORY "${KV7_VST3_BUNDLE}" DESTINATION lib/vst3 USE_SOURCE_PERMISSIONS)
install(DIRECTORY "${KV7_LV2_BUNDLE}" "${KV7_MONO_LV2_BUNDLE}" DESTINATION lib/lv2 USE_SOURCE_PERMISSIONS)
install(DIRECTORY "${KV7_VST3_PRESETS}/" DESTINATION share/vst3/presets)
# The build keeps line tables for the tests' stack traces; the package's
# programs and plug-ins go without (CPACK_STRIP_FILES strips the programs,
# this the plug-ins inside their bundles).
install(CODE "
    if(CMAKE_INSTALL_DO_STRIP)
        file(GLOB_RECURSE plugins \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/lib/*.so\")
        execute_process(COMMAND \"${CMAKE_STRIP}\" --strip-unneeded \${plugins} COMMAND_ERROR_IS_FATAL ANY)
    endif()")
install(TARGETS Kv7Fuzz_Standalone kv7-render kv7-snapshot RUNTIME DESTINATION bin)
install(FILES "${PROJECT_SOURCE_DIR}/cmake/kv7-fuzz.desktop" DESTINATION share/applications)
install(FILES "${PROJECT_SOURCE_DIR}/docs/editor-on.png" DESTINATION share/pixmaps RENAME kv7-fuzz.png)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kv7-fuzz)
set(CPACK_PACKAGE_VENDOR "Quenmar Pedals")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${KV7_PRODUCT} guitar fuzz pedal (VST3 and LV2 plug-in, standalone app)")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
    "A guitar fuzz pedal by Quenmar Pedals as a VST3 and LV2 effect plug-in for\n"
    "mono and stereo tracks, with Sustain, Tone and Volume knobs and a\n"
    "footswitch, and as a mono LV2 plug-in for pedalboards' mono chains; kv7-fuzz, the pedal as an app of its own (JACK or ALSA); and\n"
    "kv7-render, which runs it over audio files (WAV, RF64, AIFF, FLAC, Ogg\n"
    "Vorbis), a folder of takes at a time, without a DAW.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# Cross-built, the package is for the machine the build targets, whose Debian
# name dpkg-architecture gives for the compiler's multiarch triplet.
if(CMAKE_CROSSCOMPILING)
    execute_process(
        COMMAND dpkg-architecture -t "${CMAKE_LIBRARY_ARCHITECTURE}" -q DEB_HOST_ARCH
        OUTPUT_VARIABLE CPACK_DEBIAN_PACKAGE_ARCHITECTURE
        OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
endif()
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Quenmar Pedals")
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
# The libraries the bundle and kv7-render link, as dpkg-shlibdeps finds them.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The app loads the JACK library when it starts, to play through a JACK server.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libjack-jackd2-0 | libjack0")
include(CPack)
