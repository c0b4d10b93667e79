#pragma once
#include <string>

#include "platform/shared_file.h"

namespace aircaster {

// Opens a file, retrying while another holder's sharing mode refuses it: the first pause is
// (limit + 127) / 256 ms (at least 1), each next pause twice the last, until the open works,
// fails for another reason, or the time is used up. An invalid file on failure.
SharedFile openWithRetry(const std::string& path, unsigned access, unsigned share,
                         FileCreation creation, int limitMs);

}  // namespace aircaster
