#pragma once
// The files of the libraries this process has loaded, so a test can name a real one.
#include <string>

namespace aircaster::testing {

// The path of the loaded library (or program) that holds `address`; empty when none does.
std::string libraryFileHolding(const void* address);

}  // namespace aircaster::testing
