#pragma once
// Runs a system program (systemctl, useradd...) by its argument list, without a shell, and
// waits for it.
#include <string>
#include <vector>

namespace aircaster {

// The program's exit code, or -1 when it could not be started or did not end normally within
// `limitMs` (it is then left to finish, and reaped when it does). Standard input is empty;
// standard output is kept in `output` when given, standard error is discarded.
int runCommand(const std::vector<std::string>& args, std::string* output = nullptr,
               int limitMs = 30000);

}  // namespace aircaster
