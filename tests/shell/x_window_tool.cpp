// Looks at and closes the program's windows from outside, as a user's window
// manager would: lists mapped top-level windows with a given title, or sends
// one the close request (WM_DELETE_WINDOW). Used by the end-to-end tests.
//   x_window_tool count "VELTAR Recorder"
//   x_window_tool close "VELTAR Recorder"
//   x_window_tool geometry "VELTAR Recorder"
//   x_window_tool icon "VELTAR Recorder"       (the sizes in _NET_WM_ICON)
//   x_window_tool dialogs "VELTAR Recorder"    (mapped windows that are dialogs of another)
//   x_window_tool selection -                  (the PRIMARY selection's text)
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <poll.h>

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

bool is_dialog(Display* display, Window w) {
  Window owner = None;
  return XGetTransientForHint(display, w, &owner) && owner != None;
}

void print_icon_sizes(Display* display, Window w) {
  const Atom icon = XInternAtom(display, "_NET_WM_ICON", False);
  Atom type = None;
  int format = 0;
  unsigned long count = 0;
  unsigned long left = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(display, w, icon, 0, 1L << 24, False, XA_CARDINAL, &type, &format, &count, &left, &data) !=
          Success ||
      data == nullptr) {
    std::printf("none\n");
    return;
  }
  // Format 32 comes as longs: width, height, then width * height pixels, repeated.
  const auto* values = reinterpret_cast<const unsigned long*>(data);
  std::string sizes;
  for (unsigned long i = 0; i + 2 <= count;) {
    const unsigned long width = values[i];
    const unsigned long height = values[i + 1];
    sizes += (sizes.empty() ? "" : " ") + std::to_string(width) + "x" + std::to_string(height);
    i += 2 + width * height;
  }
  std::printf("%s\n", sizes.empty() ? "none" : sizes.c_str());
  XFree(data);
}

// Asks the selection's owner for its text and waits a while for the answer.
int print_selection(Display* display) {
  const Window me = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
  const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
  const Atom into = XInternAtom(display, "VELTAR_SELECTION", False);
  XConvertSelection(display, XA_PRIMARY, utf8, into, me, CurrentTime);
  XFlush(display);
  pollfd wait{ConnectionNumber(display), POLLIN, 0};
  for (int rounds = 0; rounds < 100;) {
    if (XPending(display) == 0) {
      if (poll(&wait, 1, 100) == 0) ++rounds;
      continue;
    }
    XEvent event;
    XNextEvent(display, &event);
    if (event.type != SelectionNotify) continue;
    if (event.xselection.property == None) return 0;  // nobody holds a selection
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long left = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, me, into, 0, 1L << 24, True, AnyPropertyType, &type, &format, &count, &left,
                           &data) == Success &&
        data != nullptr) {
      std::fwrite(data, 1, count, stdout);
      XFree(data);
    }
    return 0;
  }
  std::fprintf(stderr, "the selection's owner never answered\n");
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s count|close|geometry|icon|dialogs|selection TITLE\n", argv[0]);
    return 2;
  }
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    std::fprintf(stderr, "no display\n");
    return 2;
  }
  XSetErrorHandler(ignore_vanished_window);
  const std::string command = argv[1];
  if (command == "selection") {
    const int code = print_selection(display);
    XCloseDisplay(display);
    return code;
  }
  const auto windows = find_windows(display, DefaultRootWindow(display), argv[2], command != "close");
  if (command == "count") {
    std::printf("%zu\n", windows.size());
  } else if (command == "geometry") {
    for (Window w : windows) {
      XWindowAttributes attributes;
      XGetWindowAttributes(display, w, &attributes);
      std::printf("%dx%d\n", attributes.width, attributes.height);
    }
  } else if (command == "icon") {
    for (Window w : windows) print_icon_sizes(display, w);
  } else if (command == "dialogs") {
    std::size_t dialogs = 0;
    for (Window w : windows) dialogs += is_dialog(display, w) ? 1 : 0;
    std::printf("%zu\n", dialogs);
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
