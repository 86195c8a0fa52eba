// The graphical console's routines: the print hooks that hand everything
// printed to its terminal, the desktop's caret blink time, and the loader of
// the console's module.
#pragma once

namespace zun::gui_console {

// The library module that holds the console window; start-up leaves it out.
inline constexpr const char* MODULE = "gui-console.zun";

// Sets `_gui-console-routines` to a block of `add-gui-print`,
// `get-caret-blink-time` and the module's loader (which tests call too).
void install();

}  // namespace zun::gui_console
