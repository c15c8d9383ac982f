// How the fields' key filters see a Qt key press.
#pragma once

#include <QKeyEvent>

#include "core/view_math.h"

namespace lumora {

// Named keys are matched before the digits. The keypad flag matters only for comma, period and
// digits: a keypad 5 is KeypadDigit, a 5 of the main row is Digit, and either separator on the
// keypad is KeypadDecimal. Return and Enter count as one key, as do Tab and Backtab.
inline KeyClass classifyKey(const QKeyEvent *event)
{
    const bool keypad = event->modifiers() & Qt::KeypadModifier;
    const int key = event->key();
    switch (key) {
    case Qt::Key_Delete: return KeyClass::Delete;
    case Qt::Key_Backspace: return KeyClass::Backspace;
    case Qt::Key_Left: return KeyClass::Left;
    case Qt::Key_Right: return KeyClass::Right;
    case Qt::Key_Return:
    case Qt::Key_Enter: return KeyClass::Enter;
    case Qt::Key_Home: return KeyClass::Home;
    case Qt::Key_End: return KeyClass::End;
    case Qt::Key_Tab:
    case Qt::Key_Backtab: return KeyClass::Tab;
    case Qt::Key_Comma: return keypad ? KeyClass::KeypadDecimal : KeyClass::Comma;
    case Qt::Key_Period: return keypad ? KeyClass::KeypadDecimal : KeyClass::Period;
    default: break;
    }
    if (key >= Qt::Key_0 && key <= Qt::Key_9)
        return keypad ? KeyClass::KeypadDigit : KeyClass::Digit;
    return KeyClass::Other;
}

}  // namespace lumora
