#pragma once
// Helpers of the import tests: files in and out, and the encoder registered as a component.
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/components.h"
#include "testing/standard_error.h"
#include "testing/temp_folder.h"
#include "core/settings.h"

namespace aircaster::testing {

inline void writeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
}

inline std::vector<uint8_t> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Registers the built encoder program as component "mp3el".
inline void registerEncoder() {
    registerComponent("mp3el", std::string(AIRCASTER_BIN_DIR) + "/mp3enc");
}

}  // namespace aircaster::testing
