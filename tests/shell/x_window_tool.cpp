// Looks at and closes the program's windows from outside, as a user's window
// manager would: lists mapped top-level windows with a given title, or sends
// one the close request (WM_DELETE_WINDOW). Used by the end-to-end tests.
//   x_window_tool count "VELTAR Recorder"
//   x_window_tool close "VELTAR Recorder"
//   x_window_tool geometry "VELTAR Recorder"
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

std::vector<Window> find_windows(Display* display, Window root, const std::string& title, bool mapped_only) {
  std::vector<Window> found;
  Window parent_return;
  Window root_return;
  Window* children = nullptr;
  unsigned int count = 0;
  if (!XQueryTree(display, root, &root_return, &parent_return, &children, &count)) return found;
  for (unsigned int i = 0; i < count; ++i) {
    char* name = nullptr;
    if (XFetchName(display, children[i], &name) && name != nullptr) {
      XWindowAttributes attributes;
      const bool mapped =
          XGetWindowAttributes(display, children[i], &attributes) && attributes.map_state == IsViewable;
      if (title == name && (mapped || !mapped_only)) found.push_back(children[i]);
      XFree(name);
    }
    for (Window w : find_windows(display, children[i], title, mapped_only)) found.push_back(w);
  }
  if (children) XFree(children);
  return found;
}

// Windows come and go while the tree is walked (a program starting or
// closing); a window that vanished in between is simply not counted.
int ignore_vanished_window(Display*, XErrorEvent*) { return 0; }

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s count|close|geometry TITLE\n", argv[0]);
    return 2;
  }
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    std::fprintf(stderr, "no display\n");
    return 2;
  }
  XSetErrorHandler(ignore_vanished_window);
  const std::string command = argv[1];
  const auto windows = find_windows(display, DefaultRootWindow(display), argv[2], command != "close");
  if (command == "count") {
    std::printf("%zu\n", windows.size());
  } else if (command == "geometry") {
    for (Window w : windows) {
      XWindowAttributes attributes;
      XGetWindowAttributes(display, w, &attributes);
      std::printf("%dx%d\n", attributes.width, attributes.height);
    }
  } else if (command == "close") {
    const Atom protocols = XInternAtom(display, "WM_PROTOCOLS", False);
    const Atom delete_window = XInternAtom(display, "WM_DELETE_WINDOW", False);
    for (Window w : windows) {
      XEvent event;
      std::memset(&event, 0, sizeof event);
      event.xclient.type = ClientMessage;
      event.xclient.window = w;
      event.xclient.message_type = protocols;
      event.xclient.format = 32;
      event.xclient.data.l[0] = static_cast<long>(delete_window);
      event.xclient.data.l[1] = CurrentTime;
      XSendEvent(display, w, False, NoEventMask, &event);
    }
    XFlush(display);
    std::printf("%zu\n", windows.size());
  } else {
    return 2;
  }
  XCloseDisplay(display);
  return 0;
}
