// A plain Catch2 main: the contract tests are a host, with no JUCE of their own.
#define CATCH_CONFIG_MAIN
#include <catch2/catch.hpp>
