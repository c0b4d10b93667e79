/*
 * Swaps the process's umask for an object's lifetime, relying on umask returning the mask it
 * replaces.
 */
#include "testing/file_mode_mask.h"

#include <sys/stat.h>

namespace aircaster::testing {

ScopedFileModeMask::ScopedFileModeMask(unsigned mask)
    : previous_(umask(static_cast<mode_t>(mask))) {}

ScopedFileModeMask::~ScopedFileModeMask() {
    umask(static_cast<mode_t>(previous_));
}

}  // namespace aircaster::testing
