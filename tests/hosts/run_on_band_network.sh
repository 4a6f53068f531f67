#!/usr/bin/env bash
# Builds the band's network inside the sealed test run and runs a command on
# its PC: a bridge, and each host in a network namespace of its own, joined to
# the bridge by a veth pair, with addresses that exist only in this run:
#   pc          10.77.2.1   the command (the recorder, the song-list app's
#                           title sender and the mixing app run here)
#   studio-mac  10.77.2.11  the fake REAPER web interface on 8080 (it opens
#                           when the fake launcher is asked to start it), the
#                           fake launcher on 17769, a python3-zeroconf
#                           announcement of the launcher
#   band-x32    10.77.2.21  the band's console with its stick, on 10023
#   foh-x32     10.77.2.22  the front-of-house console, fed over AES50
# Both consoles hear the broadcast on 10023. Every host's output goes to
# $VELTAR_BAND_WORK/<host>.<tool>; band_network_control.sh changes the network
# while the command runs. On exit, also a failing one, every process in the
# hosts' namespaces ends and the links go with the network of this script.
#
# Usage: run_on_band_network.sh TOOLS_FOLDER ANNOUNCER [--mac-option O]...
#          [--console-option O]... [--foh-option O]... -- COMMAND...
# (TOOLS_FOLDER holds fake_reaper, fake_launcher and fake_mixer.)
set -euo pipefail
. "$(dirname "$(readlink -f "$0")")/virtual_hosts.sh"
enter_own_network "$0" "$@"

tools=$1
announcer=$2
shift 2

mac_options=()
console_options=()
foh_options=()
while [ $# -gt 0 ] && [ "$1" != "--" ]; do
  case $1 in
    --mac-option) mac_options+=("$2") ;;
    --console-option) console_options+=("$2") ;;
    --foh-option) foh_options+=("$2") ;;
    *) echo "run_on_band_network.sh: unknown option $1" >&2; exit 2 ;;
  esac
  shift 2
done
shift

export VELTAR_BAND_OLD_MAC=10.77.2.99
export VELTAR_BAND_CONSOLE_NAME=Band-X32
work=$(mktemp -d)
export VELTAR_BAND_WORK=$work

# On every exit every process in the hosts' namespaces ends, whoever started
# it (the command's own children and the control script's announcer as well).
cleanup() {
  local status=$?
  end_hosts
  if [ "$status" != 0 ]; then
    for log in "$work"/*; do
      case $log in *.pid) continue ;; esac
      [ -s "$log" ] || continue
      echo "--- $(basename "$log") (last lines)" >&2
      tail -n 20 "$log" >&2
    done
  fi
  if [ -n "${VELTAR_BAND_KEEP:-}" ]; then echo "band network logs kept in $work" >&2; else rm -rf "$work"; fi
}
trap cleanup EXIT
trap 'exit 143' TERM INT

# setpriv and nsenter exec what follows, so that $! is the tool itself.
start_on() { # host pid, log name, command...
  local pid=$1 log=$2
  shift 2
  "${orphan_guard[@]}" nsenter --net="/proc/$pid/ns/net" "$@" >"$work/$log" 2>&1 &
  echo "$!" >"$work/$log.pid"
  disown
}

make_bridge vbr-band
# The network this script made, where the bridge and the hosts' other veth ends are.
echo "$$" >"$work/bridge.pid"

add_host pc 10.77.2.1/24
pc=$host_pid

add_host studio-mac 10.77.2.11/24
mac=$host_pid
start_on "$mac" studio-mac.reaper "$tools/fake_reaper" --any-address --plays-script --waits-for-start "${mac_options[@]}"
start_on "$mac" studio-mac.launcher "$tools/fake_launcher" --key "$VELTAR_TEST_KEY" --host-id "$VELTAR_TEST_STUDIO_ID" \
  --name studio-mac --opens "$(cat "$work/studio-mac.reaper.pid")"
start_on "$mac" studio-mac.announcer "$python" "$announcer" --name studio-mac --host studio-mac --address 10.77.2.11

add_host band-x32 10.77.2.21/24
start_on "$host_pid" band-x32.console "$tools/fake_mixer" --address 10.77.2.21 --port 10023 --broadcast --stick \
  --name "$VELTAR_BAND_CONSOLE_NAME" --settings-file "$work/band-x32.settings" "${console_options[@]}"

add_host foh-x32 10.77.2.22/24
start_on "$host_pid" foh-x32.console "$tools/fake_mixer" --address 10.77.2.22 --port 10023 --broadcast \
  --name FOH --routing-in "AN1-8 A1-8 A9-16 A17-24 AUX1-4" --settings-file "$work/foh-x32.settings" "${foh_options[@]}"

wait_for_line "$work/studio-mac.reaper" listening
wait_for_line "$work/studio-mac.launcher" ready
wait_for_line "$work/studio-mac.announcer" ready
wait_for_line "$work/band-x32.console" listening
wait_for_line "$work/foh-x32.console" listening

export VELTAR_BAND_CONTROL
VELTAR_BAND_CONTROL=$(dirname "$(readlink -f "$0")")/band_network_control.sh
export VELTAR_BAND_ANNOUNCER=$announcer
status=0
"${orphan_guard[@]}" nsenter --net="/proc/$pc/ns/net" "$@" || status=$?
exit $status
