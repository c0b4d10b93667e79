/*
 * Translates Qt keys to codes by range for letters, digits and function keys and by table for
 * others, then adds the modifiers as bits above the code.
 */
#include "ui/key_code.h"

#include <QKeyEvent>

namespace aircaster {

namespace {

// The twelve function keys run on from here, so F5 gives 0x70 + 4 = 0x74.
constexpr int kFunctionKeyBase = 0x70;

struct KeyPair {
    int qt;
    int code;
};

// Return and the keypad's Enter share 0x0D and cannot be told apart afterwards.
constexpr KeyPair kSpecialKeys[] = {
    {Qt::Key_Backspace, 0x08}, {Qt::Key_Tab, 0x09},      {Qt::Key_Return, 0x0D},
    {Qt::Key_Enter, 0x0D},     {Qt::Key_Escape, 0x1B},   {Qt::Key_Space, 0x20},
    {Qt::Key_PageUp, 0x21},    {Qt::Key_PageDown, 0x22}, {Qt::Key_End, 0x23},
    {Qt::Key_Home, 0x24},      {Qt::Key_Left, 0x25},     {Qt::Key_Up, 0x26},
    {Qt::Key_Right, 0x27},     {Qt::Key_Down, 0x28},     {Qt::Key_Insert, 0x2D},
    {Qt::Key_Delete, 0x2E},
};

}  // namespace

int virtualKeyCode(int qtKey) {
    if ((qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z) || (qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9)) {
        return qtKey;  // Qt's codes for these are their upper-case characters
    }
    if (qtKey >= Qt::Key_F1 && qtKey <= Qt::Key_F12) return kFunctionKeyBase + (qtKey - Qt::Key_F1);
    for (const KeyPair& pair : kSpecialKeys) {
        if (pair.qt == qtKey) return pair.code;
    }
    return 0;
}

// Ctrl+Shift+A gives 0x41 | 0x20000 | 0x40000 = 0x60041. A key without a code still keeps its
// modifier bits, so Ctrl with such a key gives 0x20000, not 0.
int keyCodeWithModifiers(int qtKey, Qt::KeyboardModifiers modifiers) {
    int code = virtualKeyCode(qtKey);
    if (modifiers & Qt::ControlModifier) code |= kKeyCtrl;
    if (modifiers & Qt::AltModifier) code |= kKeyAlt;
    if (modifiers & Qt::ShiftModifier) code |= kKeyShift;
    return code;
}

int keyCodeWithModifiers(const QKeyEvent& event) {
    return keyCodeWithModifiers(event.key(), event.modifiers());
}

}  // namespace aircaster
