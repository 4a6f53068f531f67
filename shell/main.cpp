/*
 * Runs the application on the GTK framework and returns its result.
 */
#include "app/src/startup/application.h"
#include "shell/gtk_framework.h"

int main(int argc, char** argv) {
  veltar::shell::GtkFramework framework;
  return veltar::run_application(framework, argc, argv);
}
