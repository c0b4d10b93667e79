#pragma once
// The table of embedded resources, made at build time from the files of this folder.
#include <cstddef>
#include <cstdint>
#include <span>

namespace aircaster {

struct ResourceEntry {
    int type;
    int id;
    const uint8_t* data;
    size_t size;
};

std::span<const ResourceEntry> resourceEntries();

}  // namespace aircaster
