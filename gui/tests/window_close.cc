// Asking a window to close the way a window manager does when its close
// button is pressed: a WM_DELETE_WINDOW client message. Kept apart from
// window_tools.h, since Xlib's macros (Status, None, Bool) would clash with
// names the tests use.

#include "window_tools.h"

#include <X11/Xlib.h>

#include <string>

namespace kestrove::gui::testing {

bool request_window_close(const std::string& window_id) {
  Display* d = XOpenDisplay(nullptr);
  if (d == nullptr) return false;
  XEvent ev{};
  ev.xclient.type = ClientMessage;
  ev.xclient.window = static_cast<::Window>(std::stoul(window_id));
  ev.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
  ev.xclient.format = 32;
  ev.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
  ev.xclient.data.l[1] = CurrentTime;
  const bool sent = XSendEvent(d, ev.xclient.window, False, NoEventMask, &ev) != 0;
  XFlush(d);
  XCloseDisplay(d);
  return sent;
}

}  // namespace kestrove::gui::testing
