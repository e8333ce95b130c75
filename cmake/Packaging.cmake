# What `cmake --install` puts where, and the Debian package scripts/package.sh
# builds from it: the bundle where Linux hosts look for system-wide VST3
# plug-ins, kv7-render (and the kv7-snapshot it runs) beside the system's
# programs. The version is the project's own.
install(DIRECTORY "${KV7_VST3_BUNDLE}" DESTINATION lib/vst3 USE_SOURCE_PERMISSIONS)
install(TARGETS kv7-render kv7-snapshot RUNTIME DESTINATION bin)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kv7-fuzz)
set(CPACK_PACKAGE_VENDOR "Quenmar Pedals")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "KV-7 Fuzz guitar fuzz pedal (VST3 plug-in) and kv7-render")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
    "A guitar fuzz pedal by Quenmar Pedals as a VST3 effect plug-in for mono and\n"
    "stereo tracks, with Sustain, Tone and Volume knobs and a footswitch, and\n"
    "kv7-render, which runs it over WAV and AIFF files without a DAW.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Quenmar Pedals")
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
# The libraries the bundle and kv7-render link, as dpkg-shlibdeps finds them.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
include(CPack)
