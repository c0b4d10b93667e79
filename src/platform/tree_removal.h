#pragma once
// Removing files and folders without following a link: every step goes through the
// descriptor of the folder that holds the entry, a folder is opened only when it is a folder
// itself (not a link to one), and a link is removed as a link.
#include <functional>
#include <string>
#include <string_view>

namespace aircaster {

// Removes the entry at `relativePath` (names separated by '/') below the folder `base`: each
// folder on the way is entered only when it is a real folder; a folder at the end goes with
// everything in it. True when the entry is absent afterwards.
bool removeBelow(const std::string& base, std::string_view relativePath);

// Removes each entry of the folder `folder` that `pick` chooses, given its name and whether it
// is a real folder (a link to a folder is not one): a folder with everything in it, anything
// else by its name. False when the folder could not be opened as a real folder or a chosen
// entry could not be removed.
bool removeEntriesIn(const std::string& folder,
                     const std::function<bool(std::string_view name, bool isFolder)>& pick);

// Removes the folder `folder` when it is empty (and a real folder); true when it was removed.
bool removeEmptyFolder(const std::string& folder);

}  // namespace aircaster
