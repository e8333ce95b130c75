// A plain Catch2 main: the contract tests are a host, with no JUCE of their own.
#include "CatchSession.h"

int main (int argc, char* argv[]) { return kv7test::runTests (argc, argv); }
