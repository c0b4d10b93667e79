#pragma once
// The unit file that defines the service for systemd, and that the built-in supervisor reads
// to start it: one text for both, so the two run exactly the same command as the same user.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/service_manager.h"

namespace aircaster {

// "NAME.service".
std::string unitFileName(std::string_view name);
std::string unitFilePath(const ServicePlaces& places, std::string_view name);
// The link that enables automatic start: unit folder/multi-user.target.wants/NAME.service.
std::string unitWantsLinkPath(const ServicePlaces& places, std::string_view name);

std::string makeUnitText(const ServiceDefinition& definition);

// One word of a command line as systemd reads it: in double quotes, with \, " and newlines
// escaped, and % and $ doubled so that no specifier or variable is expanded.
std::string quoteUnitWord(std::string_view word);
// The words of a command line quoted that way (and plain unquoted words); nothing when the
// quoting is broken.
std::optional<std::vector<std::string>> splitUnitCommandLine(std::string_view line);

// What the supervisor needs of a unit.
struct UnitFields {
    std::vector<std::string> command;  // ExecStart, split into words
    std::string user;
    std::string group;
    std::vector<std::string> supplementaryGroups;
    unsigned umask = 022;
    bool bindsLowPorts = false;  // AmbientCapabilities holds CAP_NET_BIND_SERVICE
};
// Nothing when the text has no usable ExecStart.
std::optional<UnitFields> parseUnitText(std::string_view text);

}  // namespace aircaster
