// Global-shortcut texts ("CommandOrControl+Shift+K") to GTK accelerator strings ("<Control><Shift>K").
//
//   std::string accel = TRY(to_gtk_accelerator("Ctrl+Alt+F1"));   // "<Control><Alt>F1"
#pragma once

#include <string>
#include <string_view>

#include "base/result.hpp"

namespace velq::shell {

// Modifiers (any letter case): CommandOrControl, CmdOrCtrl, Control, Ctrl, Command, Cmd -> Control;
// Alt, Option -> Alt; Shift; Super, Meta -> Super. The last part is the key: a letter (upper case),
// a digit, F1-F24, or a named key (Space, Enter, Escape, Tab, Backspace, Delete, Insert, Home, End,
// PageUp, PageDown, Up/Down/Left/Right and their Arrow forms, Plus, Minus, Comma, Period).
Result<std::string> to_gtk_accelerator(std::string_view shortcut);

}  // namespace velq::shell
