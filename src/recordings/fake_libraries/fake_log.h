#pragma once
// What the fake libraries share: a call log appended to the file named by FAKE_LIBRARY_LOG,
// and their behaviour chosen by environment variables.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace fake {

inline void log(const std::string& line) {
    const char* path = std::getenv("FAKE_LIBRARY_LOG");
    if (!path) return;
    if (FILE* f = std::fopen(path, "a")) {
        std::fprintf(f, "%s\n", line.c_str());
        std::fclose(f);
    }
}

// Whether FAKE_FAIL names `step`.
inline bool fails(const char* step) {
    const char* v = std::getenv("FAKE_FAIL");
    return v && std::strcmp(v, step) == 0;
}

inline long number(const char* name, long fallback) {
    const char* v = std::getenv(name);
    return v ? std::strtol(v, nullptr, 10) : fallback;
}

}  // namespace fake
