// A plain Catch2 main: the contract tests are a host, with no JUCE of their own.
#define CATCH_CONFIG_RUNNER
#include <catch2/catch.hpp>

int main (int argc, char* argv[]) { return Catch::Session().run (argc, argv); }
