/*
 * Sends a window the WM_PROTOCOLS client message that names WM_DELETE_WINDOW, over a display
 * connection opened and closed within the one call.
 */
#include "x_window.h"

#include <X11/Xlib.h>

namespace e2e {

bool askWindowToClose(const std::string& display, unsigned long window) {
    Display* x = XOpenDisplay(display.c_str());
    if (!x) return false;
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = window;
    e.xclient.message_type = XInternAtom(x, "WM_PROTOCOLS", False);
    // Format 32 makes Xlib take the data as longs, hence data.l.
    e.xclient.format = 32;
    e.xclient.data.l[0] = static_cast<long>(XInternAtom(x, "WM_DELETE_WINDOW", False));
    e.xclient.data.l[1] = CurrentTime;
    XSendEvent(x, window, False, NoEventMask, &e);
    XFlush(x);
    XCloseDisplay(x);
    return true;
}

}  // namespace e2e
