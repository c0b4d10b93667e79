#pragma once
// What the process is, decided at its start and read everywhere.

namespace aircaster {

// The platform has a service manager (the family of systems the service runs on); always
// true here, so the version gate of older systems never applies.
inline bool isNtPlatform() {
    return true;
}

// Set when the process is the service: a desktop window it shows starts hidden.
void setServiceMode(bool on);
bool serviceMode();

}  // namespace aircaster
