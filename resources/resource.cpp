/*
 * Looks resources up by a linear scan of the table, returning a view of the first match.
 */
#include "resources/resource.h"

#include "resources/resource_table.h"

namespace aircaster {

std::span<const uint8_t> findResource(int type, int id) {
    for (const ResourceEntry& entry : resourceEntries()) {
        if (entry.type == type && entry.id == id) return {entry.data, entry.size};
    }
    return {};
}

}  // namespace aircaster
