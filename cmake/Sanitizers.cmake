# Sanitizer builds: -DKV7_SANITIZER=address (AddressSanitizer with
# UndefinedBehaviorSanitizer) or -DKV7_SANITIZER=thread. With clang, the
# address build also carries libFuzzer's coverage instrumentation, so the same
# build runs the tests and the state fuzzers.
set(KV7_SANITIZER "" CACHE STRING "Sanitizer build: address or thread")

set(KV7_FUZZING OFF)

if(KV7_SANITIZER)
    # Sanitized builds are for finding faults, not for speed: -O1 keeps stack
    # traces readable and compiles JUCE in less than half the time of -O3
    # (HarfBuzz with AddressSanitizer: 87 s instead of 200). JUCE's
    # recommended flags add -O3 to Release builds after the build type's own,
    # so sanitizer builds are RelWithDebInfo builds, whose flags are ours alone.
    set(CMAKE_BUILD_TYPE RelWithDebInfo CACHE STRING "Build type (sanitizer builds are RelWithDebInfo)" FORCE)
    set(CMAKE_CXX_FLAGS_RELWITHDEBINFO "-O1 -g1 -DNDEBUG")
    set(CMAKE_C_FLAGS_RELWITHDEBINFO "-O1 -g1 -DNDEBUG")
    add_compile_options(-fno-omit-frame-pointer)
endif()

if(KV7_SANITIZER STREQUAL "address")
    add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined)
    add_link_options(-fsanitize=address,undefined)

    if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
        add_compile_options(-fsanitize=fuzzer-no-link)
        set(KV7_FUZZING ON)
    endif()
elseif(KV7_SANITIZER STREQUAL "thread")
    add_compile_options(-fsanitize=thread)
    add_link_options(-fsanitize=thread)
elseif(KV7_SANITIZER)
    message(FATAL_ERROR "KV7_SANITIZER must be address, thread or empty")
endif()

# JUCE's bundled text shaping and bidi libraries (HarfBuzz, SheenBidi) are
# third-party code that no audio, state or host data of the pedal reaches.
# Instrumented, they took longer to compile than all of our own code, in both
# of each sanitizer build's JUCE builds (the plug-in's and the host's); they
# are compiled without the sanitizers. Called with the folders whose targets
# compile JUCE.
function(kv7_leave_third_party_uninstrumented)
    if(KV7_SANITIZER)
        set_source_files_properties(
            "${KV7_JUCE_DIR}/modules/juce_graphics/juce_graphics_Harfbuzz.cpp"
            "${KV7_JUCE_DIR}/modules/juce_graphics/juce_graphics_Sheenbidi.c"
            DIRECTORY ${ARGN}
            PROPERTIES COMPILE_OPTIONS "-fno-sanitize=all")
    endif()
endfunction()
