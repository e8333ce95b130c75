# What `cmake --install` puts where: the bundles where Linux hosts look for
# system-wide VST3 and LV2 plug-ins (the LV2 presets inside its bundle, the
# VST3 preset files where VST3 hosts look for presets), the kv7-fuzz app with
# its menu entry, icons, AppStream metainfo and a user service for headless
# rigs, kv7-render, the kv7-snapshot helper it runs (in libexec, off the
# PATH), the manual pages, and the machine-readable copyright file
# (debian/copyright). The Debian package (debian/) and the quick start's
# install for the user (scripts/build.sh) both install from it.

# What the install rules below take, built by one target (the icons and manual
# pages by it alone: a sanitizer build goes without).
add_custom_target(kv7_delivery)
add_dependencies(kv7_delivery
    Kv7Fuzz_VST3 kv7-fuzz-lv2 Kv7Fuzz_VST3_Presets Kv7Fuzz_Standalone kv7-render kv7-snapshot)

install(DIRECTORY "${KV7_VST3_BUNDLE}" DESTINATION lib/vst3 USE_SOURCE_PERMISSIONS)
# The LV2 library as a target, so that an install with --strip strips it (the
# package's dh_strip keeps its debug symbols apart), executable as the build
# made it (Ardour takes no LV2 library that is not); the mono bundle's link
# to it goes as it is.
install(TARGETS kv7-fuzz-lv2 LIBRARY DESTINATION "lib/lv2/${KV7_PRODUCT}.lv2"
    PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
install(DIRECTORY "${KV7_LV2_BUNDLE}" "${KV7_MONO_LV2_BUNDLE}" DESTINATION lib/lv2 USE_SOURCE_PERMISSIONS
    PATTERN "${KV7_LV2_BINARY}" EXCLUDE)
install(DIRECTORY "${KV7_VST3_PRESETS}/" DESTINATION share/vst3/presets)
install(TARGETS Kv7Fuzz_Standalone kv7-render RUNTIME DESTINATION bin)
install(TARGETS kv7-snapshot RUNTIME DESTINATION libexec/kv7-fuzz)

# The desktop's view of the app: its menu entry, its icon in the sizes icon
# themes hold, drawn by the editor (kv7-snapshot), and its metainfo, with the
# plug-ins as an add-on of it.
install(FILES "${PROJECT_SOURCE_DIR}/cmake/kv7-fuzz.desktop" DESTINATION share/applications)
set(icon_sizes 16 22 24 32 48 64 128 256 512)
set(icon_theme "${CMAKE_BINARY_DIR}/icons/hicolor")
set(icons "")
foreach(size IN LISTS icon_sizes)
    list(APPEND icons "${icon_theme}/${size}x${size}/apps/kv7-fuzz.png")
endforeach()
add_custom_command(
    OUTPUT ${icons}
    COMMAND kv7-snapshot --icons "${icon_theme}" kv7-fuzz ${icon_sizes}
    DEPENDS kv7-snapshot
    COMMENT "Drawing the app's icons"
    VERBATIM)
add_custom_target(kv7_icons DEPENDS ${icons})
add_dependencies(kv7_delivery kv7_icons)
install(DIRECTORY "${icon_theme}" DESTINATION share/icons)
configure_file("${PROJECT_SOURCE_DIR}/cmake/metainfo.xml.in"
    "${CMAKE_BINARY_DIR}/metainfo/${KV7_APP_ID}.metainfo.xml" @ONLY)
configure_file("${PROJECT_SOURCE_DIR}/cmake/plugins.metainfo.xml.in"
    "${CMAKE_BINARY_DIR}/metainfo/${KV7_APP_ID}.plugins.metainfo.xml" @ONLY)
install(DIRECTORY "${CMAKE_BINARY_DIR}/metainfo/" DESTINATION share/metainfo)

# The headless rig's service, for the user's service manager (not enabled by
# the package: a player turns it on), naming the app where the install puts it.
install(CODE "
    set(KV7_APP_PATH \"\${CMAKE_INSTALL_PREFIX}/bin/kv7-fuzz\")
    configure_file(\"${PROJECT_SOURCE_DIR}/cmake/kv7-fuzz.service.in\"
                   \"${CMAKE_BINARY_DIR}/systemd/kv7-fuzz.service\" @ONLY)")
install(FILES "${CMAKE_BINARY_DIR}/systemd/kv7-fuzz.service" DESTINATION lib/systemd/user)

# A manual page for each program on the PATH, made from its own --help by
# help2man (the program run under the emulator in a cross build), with what
# docs/man/PROGRAM.h2m adds; dated by the release, not by the day of the build.
find_program(KV7_HELP2MAN help2man REQUIRED)
execute_process(COMMAND date -u -d "${KV7_RELEASE_DATE}" +%s
    OUTPUT_VARIABLE release_epoch OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
set(man_folder "${CMAKE_BINARY_DIR}/man")
set(man_pages "")
foreach(program kv7-fuzz kv7-render)
    set(target ${program})
    if(program STREQUAL "kv7-fuzz")
        set(target Kv7Fuzz_Standalone)
    endif()
    file(GENERATE OUTPUT "${man_folder}/run/${program}"
        CONTENT "#!/bin/sh\nexec ${CMAKE_CROSSCOMPILING_EMULATOR} \"$<TARGET_FILE:${target}>\" \"$@\"\n"
        FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
    add_custom_command(
        OUTPUT "${man_folder}/${program}.1"
        COMMAND "${CMAKE_COMMAND}" -E env SOURCE_DATE_EPOCH=${release_epoch}
                "${KV7_HELP2MAN}" --no-info --include "${PROJECT_SOURCE_DIR}/docs/man/${program}.h2m"
                --output "${man_folder}/${program}.1" "${man_folder}/run/${program}"
        DEPENDS ${target} "${PROJECT_SOURCE_DIR}/docs/man/${program}.h2m"
        COMMENT "Writing ${program}'s manual page from its --help"
        VERBATIM)
    list(APPEND man_pages "${man_folder}/${program}.1")
endforeach()
add_custom_target(kv7_man_pages DEPENDS ${man_pages})
add_dependencies(kv7_delivery kv7_man_pages)
install(FILES ${man_pages} DESTINATION share/man/man1)

# The copyright file names the licence of every part the binaries hold: ours,
# and JUCE's parts as JUCE's Debian copyright file gives them, with the AGPL's
# text. It is debian/copyright, installed as it stands, so that the build
# needs no other package's documentation (which a system may leave out); a
# tree without it (an upstream tarball) installs all but this file.
set(KV7_COPYRIGHT "${PROJECT_SOURCE_DIR}/debian/copyright")
if(EXISTS "${KV7_COPYRIGHT}")
    install(FILES "${KV7_COPYRIGHT}" DESTINATION share/doc/kv7-fuzz)
else()
    message(STATUS "No debian/copyright in the tree: the install has no copyright file")
endif()

# The suite checks it against what the JUCE it builds on says of itself, where
# that JUCE brings its Debian copyright file (Debian's JUCE source tree, as
# scripts/setup.sh fetches it; KV7_JUCE_COPYRIGHT names another).
set(KV7_JUCE_COPYRIGHT "" CACHE FILEPATH "JUCE's Debian copyright file (DEP-5), to check debian/copyright by")
if(NOT KV7_JUCE_COPYRIGHT AND EXISTS "${KV7_JUCE_DIR}/debian/copyright")
    set(KV7_JUCE_COPYRIGHT "${KV7_JUCE_DIR}/debian/copyright")
endif()
if(KV7_BUILD_TESTS AND KV7_JUCE_COPYRIGHT AND EXISTS "${KV7_COPYRIGHT}")
    # The modules the plug-in links (Source/CMakeLists.txt), and theirs (from
    # JUCE 8.0.12 on, juce_audio_processors holds the VST3 and LV2 SDKs in
    # juce_audio_processors_headless).
    set(linked_modules
        juce_audio_plugin_client juce_audio_utils juce_dsp juce_audio_processors juce_audio_processors_headless juce_audio_devices
        juce_audio_formats juce_audio_basics juce_gui_extra juce_gui_basics juce_graphics
        juce_data_structures juce_events juce_core)
    add_test(NAME "debian/copyright says what JUCE's Debian copyright file says"
        COMMAND bash "${PROJECT_SOURCE_DIR}/cmake/write-copyright.sh" --check
                "${KV7_JUCE_COPYRIGHT}" "${KV7_JUCE_VERSION}" "${KV7_COPYRIGHT}" ${linked_modules})
endif()
