#!/usr/bin/env bash
# Fails when code includes a layer above its own, GTK outside the shell, or
# socket headers in the OSC codec.
set -u
root=${1:?source folder}
cd "$root" || exit 2
status=0

refuse() { # folder, pattern, reason
  local hits
  hits=$(grep -rnE "$2" "$1" --include='*.h' --include='*.cpp' 2>/dev/null)
  if [ -n "$hits" ]; then
    printf '%s\n%s\n\n' "$3" "$hits"
    status=1
  fi
}

refuse base '#include "(core|network|app|shell)/' "base must not include a higher layer:"
refuse core '#include "(app|shell)/' "core must not include app or shell:"
refuse network '#include "(core|app|shell)/' "network must not include core, app or shell:"
refuse app '#include "shell/' "app must not include the shell:"
for layer in base core network app web tests/base tests/core tests/network tests/app; do
  [ -d "$layer" ] && refuse "$layer" '#include <(gtk|gdk|glib|webkit|gio|JavaScriptCore)' "GTK and WebKit belong to the shell only:"
done
refuse core/src/usb_osc/codec '#include <(sys/socket|netinet/|arpa/|netdb|poll|sys/select)' "the OSC codec must not use sockets:"
refuse core/src/usb_osc/codec '#include "(core/src/(lib|usb|sample_control)/|core/src/usb_osc/[a-z_]+\.h)' "the OSC codec must not include the mixer link:"

[ $status -eq 0 ] && echo "layering: ok"
exit $status
