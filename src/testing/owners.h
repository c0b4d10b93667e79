#pragma once
// Giving what a test made to another account: the entry at a name itself, never what a link
// there names, so a planted link stays a link of that account.
#include <cstdint>
#include <string>

namespace aircaster::testing {

// Sets the owner and group of the entry at `path` (a link itself, not its target); false when
// it could not.
bool setEntryOwner(const std::string& path, uint32_t user, uint32_t group);

}  // namespace aircaster::testing
