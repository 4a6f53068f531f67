// A virtual X display of the test's own: Xvfb picks a free display number, so
// tests running side by side never share a screen.
#pragma once

#include <sys/types.h>

#include <string>

namespace veltar::testing {

class XvfbDisplay {
 public:
  // Starts Xvfb and waits until it accepts clients; throws when it cannot.
  XvfbDisplay();
  ~XvfbDisplay();
  XvfbDisplay(const XvfbDisplay&) = delete;
  XvfbDisplay& operator=(const XvfbDisplay&) = delete;

  // The value for DISPLAY, e.g. ":3".
  const std::string& name() const { return name_; }

 private:
  pid_t pid_ = -1;
  std::string name_;
};

}  // namespace veltar::testing
