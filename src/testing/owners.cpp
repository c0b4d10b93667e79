/*
 * Wraps lchown; an id of 0xFFFFFFFF leaves that owner or group as it is.
 */
#include "testing/owners.h"

#include <unistd.h>

namespace aircaster::testing {

bool setEntryOwner(const std::string& path, uint32_t user, uint32_t group) {
    return lchown(path.c_str(), user, group) == 0;
}

}  // namespace aircaster::testing
