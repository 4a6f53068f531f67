// The real program with threads that keep asking its window to open: a close
// that overtakes their requests must leave them nothing freed to touch.
#include "app/src/startup/application.h"
#include "shell/gtk_framework.h"
#include "tests/shell/window_request_drill.h"

int main(int argc, char** argv) {
  veltar::shell::GtkFramework framework(veltar::testing::start_window_request_drill);
  return veltar::run_application(framework, argc, argv);
}
