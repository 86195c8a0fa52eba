// The graphical console's routines: the print hooks that hand everything
// printed to its terminal, and the desktop's caret blink time.
#pragma once

namespace zun::gui_console {

// Binds `_add-gui-print` and `_get-caret-blink-time`, which the console
// window's start-up takes as its own words.
void install();

}  // namespace zun::gui_console
