# Rebuilding JUCE from scratch takes minutes; ccache makes repeat builds cheap.
# The build scripts set CCACHE_BASEDIR to the checkout, so a fresh clone (as
# CI makes) reuses the cache of an earlier one.
find_program(KV7_CCACHE ccache)
if(KV7_CCACHE AND NOT CMAKE_CXX_COMPILER_LAUNCHER)
    set(CMAKE_C_COMPILER_LAUNCHER "${KV7_CCACHE}")
    set(CMAKE_CXX_COMPILER_LAUNCHER "${KV7_CCACHE}")
endif()
