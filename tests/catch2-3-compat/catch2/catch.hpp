// The tests are written against Catch2 2's single header (Debian 12); Debian
// 13 ships Catch2 3, which splits it up and moves Approx into its namespace.
// With Catch2 3 this folder comes first on the include path.
#pragma once

#include <catch2/catch_all.hpp>

using Catch::Approx;
