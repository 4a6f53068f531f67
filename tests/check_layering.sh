#!/usr/bin/env bash
# Fails when code includes a layer above its own, a folder above its own
# within a layer, GTK outside the shell, or socket headers in the OSC codec.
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
# tests/crash: every state file's save killed, on a full disk and read-only.
for layer in base core network app web tests/base tests/core tests/network tests/app tests/crash; do
  [ -d "$layer" ] && refuse "$layer" '#include <(gtk|gdk|glib|webkit|gio|JavaScriptCore)' "GTK and WebKit belong to the shell only:"
done
refuse core/src/usb_osc/codec '#include <(sys/socket|netinet/|arpa/|netdb|poll|sys/select)' "the OSC codec must not use sockets:"

# The folders inside each layer, lowest first. A folder may include its own
# and those before it, never one after it, so the include graph has no cycle.
# A new folder joins its list at its place before its first file lands.
core_order=(
  usb_osc/codec  # the OSC codec: pure bytes, no sockets
  json_records   # the lenient reader of the USB and sample-choice files
  titles         # Song, the title datagram, the title filter and socket
  record_target  # REAPER, USB or both
  recorder_state # the shared state record behind one mutex
  usb_hand_over  # the engine's steps into the USB part
  settings       # settings.json and the Mac host check
  sample_control # the band leader's sample choice
  usb_osc        # the mixer link: UDP, probe, identity, sets
  usb            # the USB worker, its files, recording and restore
  sample_link    # the mixing app's local UDP link for samples on the stick
  reaper         # the REAPER web-interface client
  launcher       # the Mac launcher pairing and REAPER start
  engine         # the engine thread
  recorder       # the recorder service, its commands, start and state view
)
network_order=(
  wire        # frames, the Noise channel, JSON messages over it
  companion   # app ids, data folders, the instance lock
  diagnostics # privacy filter, error memory, the diagnose report
  companion_requests # the Query JSON form, query_allowed, the link's messages
  companion_link # companion.json, the companion server and its two clients
  suite_start # the single-instance hand-over and starting sibling apps
  profile     # the band profile
  bridge      # the internet bridge client and the HTTPS client settings
  updates     # the update feed rules, the feed check and its cache, the confirmed download
  support     # the suite's diagnose report gathered here and the snapshot's network part
)
app_order=(
  web_assets      # the page's files compiled in
  framework       # the desktop framework's interface and blocking pool
  support         # this app's support snapshot from the state view
  app_context     # the process-wide application context
  app_updates     # the update panel's commands
  page_commands   # the page's commands and the api request
  idle_watchdog   # the background-mode idle watchdog
  startup         # run, setup, hooks, the recorder start
)

folder_of() { # layer source folder, file path → the folder it belongs to (longest name in the order wins)
  local base=$1 path=${2#"$1"/} best="" name
  shift 2
  for name in "$@"; do
    if [[ $path == "$name"/* && ${#name} -gt ${#best} ]]; then best=$name; fi
  done
  if [ -z "$best" ]; then best=${path%%/*}; fi
  printf '%s' "$best"
}

index_of() { # name, list... → position, or -1
  local name=$1 i=0 item
  shift
  for item in "$@"; do
    [ "$item" = "$name" ] && { echo $i; return; }
    i=$((i + 1))
  done
  echo -1
}

check_order() { # layer source folder, order...
  local base=$1
  shift
  local order=("$@") file from from_index line included to to_index
  [ -d "$base" ] || return 0
  while IFS= read -r file; do
    from=$(folder_of "$base" "$file" "${order[@]}")
    from_index=$(index_of "$from" "${order[@]}")
    if [ "$from_index" -lt 0 ]; then
      printf 'folder %s/%s is missing from the order in tests/check_layering.sh:\n%s\n\n' "$base" "$from" "$file"
      status=1
      continue
    fi
    while IFS= read -r line; do
      included=${line#*\"}
      included=${included%%\"*}
      to=$(folder_of "$base" "$included" "${order[@]}")
      to_index=$(index_of "$to" "${order[@]}")
      if [ "$to_index" -lt 0 ] || [ "$to_index" -gt "$from_index" ]; then
        printf '%s must not include %s, which is above it (or unknown) in the order:\n%s: %s\n\n' \
          "$base/$from" "$base/$to" "$file" "$line"
        status=1
      fi
    done < <(grep -E "^#include \"$base/" "$file")
  done < <(find "$base" -type f \( -name '*.h' -o -name '*.cpp' \) | sort)
}

check_order core/src "${core_order[@]}"
check_order network/src "${network_order[@]}"
check_order app/src "${app_order[@]}"

[ $status -eq 0 ] && echo "layering: ok"
exit $status
