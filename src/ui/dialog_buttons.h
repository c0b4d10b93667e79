#pragma once
// The OK, Cancel and Help row of a dialog, under the ids every dialog shares.
#include <QHBoxLayout>

#include "ui/dialog.h"

namespace aircaster {

// Adds the three buttons to `window` (OK the default) and returns their row.
QHBoxLayout* addOkCancelHelp(DialogWindow& window);

}  // namespace aircaster
