#pragma once
// Program files an installation writes: a copy of a program with bytes added at its end, made
// under a fresh name and renamed into place, and bytes added to a program in place. No link is
// followed at either name.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace aircaster {

// Copies the file `from` (not through a link) to `to` with `tail` added at its end and mode
// `mode`; `to` is replaced by rename, so a link there is replaced, not written through. 0, or
// the error number of the step that failed.
int copyFileWithTail(const std::string& from, const std::string& to, std::span<const uint8_t> tail,
                     unsigned mode);

// Adds `tail` at the end of the existing regular file `path` (never through a link, never
// creating it). 0, or the error number.
int appendToFile(const std::string& path, std::span<const uint8_t> tail);

// Runs `program` with `args` (argument 0 included) in place of this process, with its
// environment; returns only when that failed, with the error number.
int runInPlace(const std::string& program, const std::vector<std::string>& args);

}  // namespace aircaster
