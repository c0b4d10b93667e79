#pragma once
// A stand-in for firewalld's firewall-cmd, first on PATH for one test: it answers --state as
// a running or stopped firewalld does, writes down every other call's arguments, and ends
// the openings with the status chosen.
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "testing/temp_folder.h"
#include "testing/wait_until.h"

namespace aircaster::testing {

class FirewallCmdStandIn {
public:
    FirewallCmdStandIn(bool running, int openStatus = 0) {
        const char* path = getenv("PATH");
        savedPath_ = path ? path : "";
        const std::string script = folder_ / "firewall-cmd";
        std::ofstream out(script);
        out << "#!/bin/sh\n"
            << "if [ \"$1\" = --state ]; then\n"
            << (running ? "  echo running; exit 0\n" : "  echo 'not running'; exit 252\n") << "fi\n"
            << "echo \"$*\" >> '" << calls_ << "'\n"
            << "exit " << openStatus << "\n";
        out.close();
        chmod(script.c_str(), 0755);
        setenv("PATH", (folder_.path() + ":" + savedPath_).c_str(), 1);
    }
    ~FirewallCmdStandIn() { setenv("PATH", savedPath_.c_str(), 1); }
    FirewallCmdStandIn(const FirewallCmdStandIn&) = delete;
    FirewallCmdStandIn& operator=(const FirewallCmdStandIn&) = delete;

    // The arguments of each call but --state, in order.
    std::vector<std::string> calls() const {
        std::vector<std::string> lines;
        std::ifstream in(calls_);
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }

private:
    TempFolder folder_;
    std::string calls_ = folder_ / "calls.txt";
    std::string savedPath_;
};

// PATH without any firewall-cmd for one test.
class NoFirewallCmd {
public:
    NoFirewallCmd() {
        const char* path = getenv("PATH");
        savedPath_ = path ? path : "";
        setenv("PATH", folder_.path().c_str(), 1);
    }
    ~NoFirewallCmd() { setenv("PATH", savedPath_.c_str(), 1); }

private:
    TempFolder folder_;
    std::string savedPath_;
};

}  // namespace aircaster::testing
