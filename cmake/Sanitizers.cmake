# Sanitizer builds: -DKV7_SANITIZER=address (AddressSanitizer with
# UndefinedBehaviorSanitizer) or -DKV7_SANITIZER=thread. With clang, the
# address build also carries libFuzzer's coverage instrumentation, so the same
# build runs the tests and the state fuzzers.
set(KV7_SANITIZER "" CACHE STRING "Sanitizer build: address or thread")

set(KV7_FUZZING OFF)

if(KV7_SANITIZER)
    # Sanitized builds are for finding faults, not for speed: -O1 keeps stack
    # traces readable and roughly halves the time JUCE takes to compile.
    set(CMAKE_CXX_FLAGS_RELEASE "-O1 -DNDEBUG")
    set(CMAKE_C_FLAGS_RELEASE "-O1 -DNDEBUG")
    add_compile_options(-fno-omit-frame-pointer -g1)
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
