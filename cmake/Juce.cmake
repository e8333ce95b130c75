# Locates the JUCE source tree and adds it to the build.
#
# scripts/setup.sh unpacks Debian's JUCE 8.0.6 source into a cache folder,
# patched, and passes it here; anyone with their own checkout of a JUCE version
# we build on (cmake/patches/VERSION.series; an upstream one bundles its own
# image codecs) can pass that instead, once scripts/patch-juce.sh has applied
# our fixes to it. Debian's package build (debian/rules) passes a patched copy
# of the modules Debian's juce-modules-source installs, with the folder of that
# package's CMake support in KV7_JUCE_CMAKE_DIR.
set(KV7_JUCE_DIR "" CACHE PATH "Path to a JUCE 8 source tree")
set(KV7_JUCE_CMAKE_DIR "" CACHE PATH "An installed JUCE's CMake support, for a KV7_JUCE_DIR of modules alone")

if(NOT KV7_JUCE_DIR)
    message(FATAL_ERROR
        "No JUCE source tree given. Build with scripts/build.sh (which fetches "
        "JUCE), or configure with -DKV7_JUCE_DIR=/path/to/JUCE.")
endif()

if(NOT EXISTS "${KV7_JUCE_DIR}/CMakeLists.txt" AND NOT KV7_JUCE_CMAKE_DIR)
    message(FATAL_ERROR "KV7_JUCE_DIR (${KV7_JUCE_DIR}) does not hold a JUCE source tree")
endif()

# Our fixes to JUCE (cmake/patches/) that the tree's version needs must be in
# it: taken out in reverse order, each one comes out cleanly when it is there.
# Only for finding out which faults a JUCE release still has
# (scripts/check-upstream-juce.sh --without-fixes) is a tree without them
# built.
option(KV7_JUCE_WITHOUT_FIXES "Build on a JUCE tree that lacks our fixes, to see which faults it has" OFF)
find_program(KV7_PATCH patch)
if(NOT KV7_PATCH)
    message(FATAL_ERROR "The build checks the JUCE tree with 'patch': install it (apt-get install patch)")
endif()
execute_process(
    COMMAND bash "${PROJECT_SOURCE_DIR}/scripts/juce-patches.sh" --missing "${KV7_JUCE_DIR}"
    OUTPUT_VARIABLE KV7_JUCE_PATCHES_MISSING
    ERROR_VARIABLE unsupported
    RESULT_VARIABLE no_series
    OUTPUT_STRIP_TRAILING_WHITESPACE)
if(no_series)
    string(STRIP "${unsupported}" unsupported)
    message(FATAL_ERROR "${unsupported}")
endif()
string(REPLACE "\n" ";" KV7_JUCE_PATCHES_MISSING "${KV7_JUCE_PATCHES_MISSING}")
if(KV7_JUCE_WITHOUT_FIXES)
    message(WARNING "Building on JUCE without our fixes; the tests show which faults it has.")
elseif(KV7_JUCE_PATCHES_MISSING)
    list(JOIN KV7_JUCE_PATCHES_MISSING ", " missing)
    message(FATAL_ERROR
        "The JUCE tree ${KV7_JUCE_DIR} lacks our fixes ${missing}. Apply them with "
        "scripts/patch-juce.sh \"${KV7_JUCE_DIR}\" (it changes that tree) and configure again.")
endif()

if(KV7_JUCE_CMAKE_DIR)
    # What the installed JUCE's JUCEConfig.cmake does, but for the modules of
    # our copy (it names the installed ones): its prebuilt juceaide, its CMake
    # functions, our modules. The LV2 and VST3 helpers are built from our copy.
    find_program(KV7_JUCEAIDE juceaide PATHS "${KV7_JUCE_CMAKE_DIR}/../../juce" NO_DEFAULT_PATH REQUIRED)
    add_executable(juce::juceaide IMPORTED)
    set_target_properties(juce::juceaide PROPERTIES IMPORTED_LOCATION "${KV7_JUCEAIDE}")
    set(JUCE_MODULES_DIR "${KV7_JUCE_DIR}/modules" CACHE INTERNAL "The path to JUCE modules")
    include("${KV7_JUCE_CMAKE_DIR}/JUCEModuleSupport.cmake")
    include("${KV7_JUCE_CMAKE_DIR}/JUCEUtils.cmake")
    file(GLOB juce_modules LIST_DIRECTORIES true RELATIVE "${KV7_JUCE_DIR}/modules" "${KV7_JUCE_DIR}/modules/juce_*")
    foreach(module IN LISTS juce_modules)
        juce_add_module("${KV7_JUCE_DIR}/modules/${module}" ALIAS_NAMESPACE juce)
    endforeach()
    execute_process(COMMAND bash -c ". '${PROJECT_SOURCE_DIR}/scripts/juce-patches.sh' && juce_version '${KV7_JUCE_DIR}'"
        OUTPUT_VARIABLE juce_version OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
    string(REPLACE "." ";" juce_version "${juce_version}")
    list(GET juce_version 0 juce_MAJOR)
    list(GET juce_version 1 juce_MINOR)
    list(GET juce_version 2 juce_PATCH)
else()
    add_subdirectory("${KV7_JUCE_DIR}" "${CMAKE_BINARY_DIR}/juce" EXCLUDE_FROM_ALL)
    # The JUCE version as JUCE's own project() declares it.
    foreach(part MAJOR MINOR PATCH)
        get_directory_property(juce_${part} DIRECTORY "${KV7_JUCE_DIR}" DEFINITION JUCE_VERSION_${part})
    endforeach()
endif()
# As one number (8.0.12 is 80012), for the tests of what a version decides.
math(EXPR KV7_JUCE_VERSION_NUMBER "${juce_MAJOR} * 10000 + ${juce_MINOR} * 100 + ${juce_PATCH}")
set(KV7_JUCE_VERSION "${juce_MAJOR}.${juce_MINOR}.${juce_PATCH}")

# JUCE module targets carry their sources as usage requirements, so a library
# that links them compiles them into itself. This lets other targets (tests,
# tools) use such a library's JUCE headers and settings without compiling JUCE
# a second time.
function(kv7_share_juce_usage target)
    target_include_directories(${target} INTERFACE
        $<TARGET_PROPERTY:${target},INCLUDE_DIRECTORIES>)
    # Each format's wrapper sets which format it builds; the shared code's own
    # choice must not reach them.
    target_compile_definitions(${target} INTERFACE
        $<FILTER:$<TARGET_PROPERTY:${target},COMPILE_DEFINITIONS>,EXCLUDE,^JucePlugin_Build_>)
    target_compile_options(${target} INTERFACE
        $<TARGET_PROPERTY:${target},COMPILE_OPTIONS>)
endfunction()

# Compile definitions every JUCE consumer in this project shares: the codecs
# Debian strips from its JUCE source and the features a fuzz pedal never uses.
# JUCE 9.0.3 added Opus files and WebP images, on by default: the pedal reads
# and writes WAV alone and its images are PNG, so both stay out (JUCE 8 knows
# neither setting).
set(KV7_JUCE_DEFINITIONS
    JUCE_USE_FLAC=0
    JUCE_USE_OGGVORBIS=0
    JUCE_USE_OPUS=0
    JUCE_USE_WEBP=0
    JUCE_WEB_BROWSER=0
    JUCE_USE_CURL=0)
