# Sanitizer builds: -DKV7_SANITIZER=address (AddressSanitizer with
# UndefinedBehaviorSanitizer) or -DKV7_SANITIZER=thread.
set(KV7_SANITIZER "" CACHE STRING "Sanitizer build: address or thread")

# Sanitized builds are for finding faults, not for speed: -O1 keeps stack
# traces readable and roughly halves the time JUCE takes to compile.
if(KV7_SANITIZER)
    set(CMAKE_CXX_FLAGS_RELEASE "-O1 -DNDEBUG")
    set(CMAKE_C_FLAGS_RELEASE "-O1 -DNDEBUG")
endif()

if(KV7_SANITIZER STREQUAL "address")
    add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    add_link_options(-fsanitize=address,undefined)
elseif(KV7_SANITIZER STREQUAL "thread")
    add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
    add_link_options(-fsanitize=thread)
elseif(KV7_SANITIZER)
    message(FATAL_ERROR "KV7_SANITIZER must be address, thread or empty")
endif()
