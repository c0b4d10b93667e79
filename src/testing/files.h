#pragma once
// Files a test writes and reads back whole, and the scripts it puts in place of programs.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace aircaster::testing {

void writeFile(const std::string& path, const std::vector<uint8_t>& bytes);
void writeText(const std::string& path, std::string_view text);
// The whole file; empty when it cannot be read.
std::vector<uint8_t> readFile(const std::string& path);
std::string readText(const std::string& path);

// Writes a /bin/sh script of `body` at `path`, executable by its owner and everyone.
void writeScript(const std::string& path, const std::string& body);
// Whether this process may run the file at `path`.
bool isExecutable(const std::string& path);
// Sets the permission bits of `path` (0644, say); false when it could not.
bool setMode(const std::string& path, unsigned mode);
// Sets the modification (and access) time of `path` to `seconds` since 1970; false when it
// could not.
bool setModifiedTime(const std::string& path, int64_t seconds);
// Plants a symbolic link at `at` that names `target`; false when it could not.
bool makeLink(const std::string& target, const std::string& at);
// Makes a named pipe at `path` (a name that is neither a file nor a folder); false when it
// could not.
bool makeFifo(const std::string& path, unsigned mode = 0644);

}  // namespace aircaster::testing
