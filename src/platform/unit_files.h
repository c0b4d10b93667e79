#pragma once
// The unit file and its enabling link, as both service managers keep them.
#include <optional>
#include <string>
#include <string_view>

#include "platform/service_manager.h"

namespace aircaster {

class UnitFiles {
public:
    explicit UnitFiles(ServicePlaces places) : places_(std::move(places)) {}

    bool exists(std::string_view name) const;
    std::optional<std::string> read(std::string_view name) const;
    // Writes the unit whole (temporary file, then rename), readable by everyone.
    ServiceResult write(std::string_view name, const std::string& text) const;
    ServiceResult erase(std::string_view name) const;
    // The link of automatic start, as `systemctl enable` makes it.
    bool enabled(std::string_view name) const;
    ServiceResult setEnabled(std::string_view name, bool on) const;

    const ServicePlaces& places() const { return places_; }

private:
    ServicePlaces places_;
};

// Done, or the result for the error number of a failed file operation.
ServiceResult resultOfErrno(int error);

}  // namespace aircaster
