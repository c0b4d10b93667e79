#pragma once
// What the process is, decided at its start and read everywhere.

namespace aircaster {

// Set when the process is the service: a desktop window it shows starts hidden.
void setServiceMode(bool on);
bool serviceMode();

}  // namespace aircaster
