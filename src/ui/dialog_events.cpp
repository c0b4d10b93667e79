/*
 * Gives each dialog message its own Qt event type: the first call registers them all in a
 * function-local static, and later calls only index that array by Kind.
 */
#include "ui/dialog_events.h"

#include <array>

namespace aircaster {

namespace {

// kKinds is the count that sizes the array, so a new kind goes before it.
enum Kind { kInit, kCommand, kHelp, kNotify, kDestroy, kKinds };

// The toolkit's event types, registered with Qt once, together.
QEvent::Type typeOf(Kind kind) {
    static const std::array<QEvent::Type, kKinds> types = [] {
        std::array<QEvent::Type, kKinds> made{};
        for (auto& type : made) type = static_cast<QEvent::Type>(QEvent::registerEventType());
        return made;
    }();
    return types[kind];
}

}  // namespace

QEvent::Type initDialogEventType() {
    return typeOf(kInit);
}

QEvent::Type commandEventType() {
    return typeOf(kCommand);
}

QEvent::Type helpEventType() {
    return typeOf(kHelp);
}

QEvent::Type notifyEventType() {
    return typeOf(kNotify);
}

QEvent::Type destroyDialogEventType() {
    return typeOf(kDestroy);
}

}  // namespace aircaster
