#!/usr/bin/env bash
# Shows that the layering check passes the tree as it is and refuses each kind
# of planted fault in a copy of it.
set -u
root=${1:?source folder}
check=$root/tests/check_layering.sh
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

fresh_copy() {
  rm -rf "$work/tree"
  mkdir -p "$work/tree"
  cp -r "$root"/{base,core,network,app,web,shell} "$work/tree/"
}

expect() { # pass|fail, case name, text the output must hold (for fail)
  local output code
  output=$("$check" "$work/tree" 2>&1)
  code=$?
  if [ "$1" = pass ] && [ $code -ne 0 ]; then
    printf 'FAIL %s: the check refused a clean tree:\n%s\n' "$2" "$output"
    failures=$((failures + 1))
  elif [ "$1" = fail ] && { [ $code -eq 0 ] || ! grep -qF "$3" <<<"$output"; }; then
    printf 'FAIL %s: expected a refusal naming "%s", got (%d):\n%s\n' "$2" "$3" $code "$output"
    failures=$((failures + 1))
  else
    printf 'ok   %s\n' "$2"
  fi
}

plant() { # file, line
  printf '%s\n' "$2" >>"$work/tree/$1"
}

fresh_copy
expect pass "the tree as it is"

fresh_copy
plant core/src/titles/song.h '#include "core/src/engine/engine.h"'
expect fail "titles including the engine" 'core/src/titles must not include core/src/engine'

fresh_copy
plant core/src/usb/usb_worker.h '#include "core/src/recorder/recorder_service.h"'
expect fail "the USB part including the recorder" 'core/src/usb must not include core/src/recorder'

fresh_copy
plant core/src/usb_osc/codec/osc_codec.h '#include "core/src/usb_osc/mixer_link.h"'
expect fail "the codec including the mixer link" 'core/src/usb_osc/codec must not include core/src/usb_osc'

fresh_copy
plant core/src/usb_osc/codec/osc_codec.h '#include <sys/socket.h>'
expect fail "the codec including sockets" 'the OSC codec must not use sockets'

fresh_copy
mkdir -p "$work/tree/core/src/unlisted"
printf '#pragma once\n' >"$work/tree/core/src/unlisted/thing.h"
expect fail "a folder missing from the order" 'folder core/src/unlisted is missing from the order'

fresh_copy
plant app/src/framework/framework.h '#include "app/src/startup/application.h"'
expect fail "the framework including the startup" 'app/src/framework must not include app/src/startup'

fresh_copy
plant core/src/engine/engine.h '#include "app/src/startup/application.h"'
expect fail "core including app" 'core must not include app or shell'

fresh_copy
plant network/src/diagnostics/privacy_filter.h '#include <gtk/gtk.h>'
expect fail "GTK outside the shell" 'GTK and WebKit belong to the shell only'

fresh_copy
plant base/clock.h '#include "network/src/wire/frame.h"'
expect fail "base including network" 'base must not include a higher layer'

fresh_copy
plant network/src/wire/frame.h '#include "core/src/titles/song.h"'
expect fail "network including core" 'network must not include core, app or shell'

fresh_copy
plant app/src/page_commands/api_request.h '#include "shell/src/main_window.h"'
expect fail "app including the shell" 'app must not include the shell'

fresh_copy
mkdir -p "$work/tree/tests/core"
printf '#include <webkit2/webkit2.h>\n' >"$work/tree/tests/core/page_test.cpp"
expect fail "WebKit in a test of core" 'GTK and WebKit belong to the shell only'

fresh_copy
printf '#pragma once\n' >"$work/tree/network/src/loose.h"
expect fail "a file outside every folder of the order" 'folder network/src/loose.h is missing from the order'

fresh_copy
plant network/src/wire/frame.h '#include "network/src/updates/update_feed.h"'
expect fail "the wire including the updates" 'network/src/wire must not include network/src/updates'

exit $((failures > 0))
