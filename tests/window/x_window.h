// Xlib stays in its own file: its macros clash with the test framework's names.
#pragma once
#include <string>

namespace e2e {

// Asks a window to close as a window manager's close button does
// (WM_DELETE_WINDOW). False when the display cannot be opened.
bool askWindowToClose(const std::string& display, unsigned long window);

}  // namespace e2e
