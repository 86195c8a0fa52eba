// The graphical console's routines: the print hooks that hand everything
// printed to its terminal, and the desktop's caret blink time.
#pragma once

namespace zun::gui_console {

// Sets `_gui-console-routines` to a block of `add-gui-print` and
// `get-caret-blink-time`, which the console window's start-up takes.
void install();

}  // namespace zun::gui_console
