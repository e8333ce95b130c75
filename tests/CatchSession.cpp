// Catch2's own implementation, compiled once for all the test programs of a
// build: with Catch2 2's single header it takes longer than any test file.
#define CATCH_CONFIG_RUNNER
#include "CatchSession.h"

#include <catch2/catch.hpp>

int kv7test::runTests (int argc, char* argv[]) { return Catch::Session().run (argc, argv); }
