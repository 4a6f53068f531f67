#!/usr/bin/env bash
# Fails when code includes a layer above its own, a folder above its own
# within a layer, GTK outside the shell, or socket headers in the OSC codec.
# The rules below are gathered first and then checked in one pass that reads
# each file once: a shell step per include line took half a minute of CPU.
set -u
root=${1:?source folder}
[ -d "$root" ] || { echo "no such folder: $root" >&2; exit 2; }
rules=()

refuse() { # folder, pattern (a regular expression searched in each line), reason
  rules+=(refuse "$1" "$2" "$3")
}

refuse base '#include "(core|network|app|shell)/' "base must not include a higher layer:"
refuse core '#include "(app|shell)/' "core must not include app or shell:"
refuse network '#include "(core|app|shell)/' "network must not include core, app or shell:"
refuse app '#include "shell/' "app must not include the shell:"
# tests/crash: every state file's save killed, on a full disk and read-only.
for layer in base core network app web tests/base tests/core tests/network tests/app tests/crash; do
  refuse "$layer" '#include <(gtk|gdk|glib|webkit|gio|JavaScriptCore)' "GTK and WebKit belong to the shell only:"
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

check_order() { # layer source folder, order...
  rules+=(order "$1" $(($# - 1)) "${@:2}")
}

check_order core/src "${core_order[@]}"
check_order network/src "${network_order[@]}"
check_order app/src "${app_order[@]}"

# Debian's interpreter (the python3 package) whatever else is on PATH: a
# version manager's shim alone takes a second to start.
exec /usr/bin/python3 - "$root" "${rules[@]}" <<'CHECK'
import os
import re
import sys

root, words = sys.argv[1], sys.argv[2:]
status = 0
lines_of_file = {}


def lines_of(path):
    """Each file is read once, however many rules look at it."""
    if path not in lines_of_file:
        with open(os.path.join(root, path), encoding="utf-8", errors="surrogateescape") as source:
            lines_of_file[path] = source.read().split("\n")
    return lines_of_file[path]


def sources(folder):
    """The headers and sources below a folder (relative to the root), in a fixed order."""
    found = []
    for top, _, names in os.walk(os.path.join(root, folder)):
        found += [os.path.relpath(os.path.join(top, name), root)
                  for name in names if name.endswith((".h", ".cpp"))]
    return sorted(found)


def refuse(folder, pattern, reason):
    global status
    search = re.compile(pattern).search
    hits = [f"{path}:{number}:{line}"
            for path in sources(folder)
            for number, line in enumerate(lines_of(path), 1) if search(line)]
    if hits:
        print(reason, *hits, "", sep="\n")
        status = 1


def folder_of(path, order):
    """The folder a path below the layer's source folder belongs to: the longest
    name in the order that holds it, else its first folder."""
    best = ""
    for name in order:
        if path.startswith(name + "/") and len(name) > len(best):
            best = name
    return best or path.split("/", 1)[0]


def check_order(base, order):
    global status
    position = {name: index for index, name in enumerate(order)}
    own_prefix = '#include "' + base + "/"
    for path in sources(base):
        source_folder = folder_of(path[len(base) + 1:], order)
        if source_folder not in position:
            print(f"folder {base}/{source_folder} is missing from the order in tests/check_layering.sh:\n{path}\n")
            status = 1
            continue
        for line in lines_of(path):
            if not line.startswith(own_prefix):
                continue
            included = line.split('"')[1]
            target = folder_of(included[len(base) + 1:], order)
            if position.get(target, -1) < 0 or position[target] > position[source_folder]:
                print(f"{base}/{source_folder} must not include {base}/{target}, "
                      f"which is above it (or unknown) in the order:\n{path}: {line}\n")
                status = 1


index = 0
while index < len(words):
    if words[index] == "refuse":
        refuse(*words[index + 1:index + 4])
        index += 4
    else:
        count = int(words[index + 2])
        check_order(words[index + 1], words[index + 3:index + 3 + count])
        index += 3 + count

if status == 0:
    print("layering: ok")
sys.exit(status)
CHECK
