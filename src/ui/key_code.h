#pragma once
// A key with its modifiers as one number: the key's code (letters and digits as their
// upper-case character, F1 to F12 as 0x70 to 0x7B) with 0x20000 for Ctrl, 0x10000 for Alt
// and 0x40000 for Shift.
#include <Qt>

class QKeyEvent;

namespace aircaster {

constexpr int kKeyCtrl = 0x20000;
constexpr int kKeyAlt = 0x10000;
constexpr int kKeyShift = 0x40000;

// The key code alone, 0 for a key without one.
int virtualKeyCode(int qtKey);
int keyCodeWithModifiers(int qtKey, Qt::KeyboardModifiers modifiers);
int keyCodeWithModifiers(const QKeyEvent& event);

}  // namespace aircaster
