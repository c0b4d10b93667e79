#pragma once
// Opening a document, a folder or an address with the user's default program (xdg-open).
#include <functional>
#include <string>

namespace aircaster {

// Starts the opener on `target` without waiting for it; false when it could not be started.
// Nothing is reported to the user: a missing browser or file goes unmentioned.
bool openDocument(const std::string& target);

// For tests: every open goes to `opener` instead (an empty function restores the default).
void setDocumentOpenerForTesting(std::function<bool(const std::string&)> opener);

}  // namespace aircaster
