// Runs the test cases linked into the program with Catch2, as its main asks.
#pragma once

namespace kv7test
{
int runTests (int argc, char* argv[]);
} // namespace kv7test
