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

tools=$1
announcer=$2
shift 2
if [ "${VELTAR_SEALED:-}" != "1" ]; then
  echo "run_on_band_network.sh changes the network: run it inside scripts/sealed.sh" >&2
  exit 1
fi
# The links are made in a network of this script's own, so that other tests of
# the sealed run (a browser loading a page) never see the network change.
if [ "${VELTAR_HOSTS_OWN_NET:-}" != "1" ]; then
  VELTAR_HOSTS_OWN_NET=1 exec unshare --net "$0" "$tools" "$announcer" "$@"
fi
ip link set lo up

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

export VELTAR_TEST_KEY=4a6f8e2d1c3b5a7900112233445566778899aabbccddeeff0011223344556677
export VELTAR_TEST_STUDIO_ID=1b2c3d4e-5f60-4718-8293-a4b5c6d7e8f9
export VELTAR_BAND_OLD_MAC=10.77.2.99
export VELTAR_BAND_CONSOLE_NAME=Band-X32
# Debian's python3-zeroconf belongs to Debian's own interpreter, whatever else is on PATH.
python=/usr/bin/python3
bridge=vbr-band
work=$(mktemp -d)
export VELTAR_BAND_WORK=$work
hosts=()

# Every process in a host's namespace ends, whoever started it (the command's
# own children and the control script's announcer as well): asked first, then
# made to.
in_hosts() { # prints the processes in the hosts' namespaces
  local host ns pid namespaces=()
  for host in "${hosts[@]}"; do
    ns=$(readlink "/proc/$host/ns/net" 2>/dev/null) && namespaces+=("$ns")
  done
  [ ${#namespaces[@]} -gt 0 ] || return 0
  for pid in /proc/[0-9]*; do
    pid=${pid#/proc/}
    ns=$(readlink "/proc/$pid/ns/net" 2>/dev/null) || continue
    for host in "${namespaces[@]}"; do [ "$ns" = "$host" ] && echo "$pid"; done
  done
}
cleanup() {
  local status=$? signal pid
  for signal in TERM KILL; do
    for pid in $(in_hosts); do kill "-$signal" "$pid" 2>/dev/null || true; done
    for _ in $(seq 40); do [ -z "$(in_hosts)" ] && break; sleep 0.05; done
  done
  ip link del "$bridge" 2>/dev/null || true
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
# Should this script itself be killed outright, the hosts' holders and the
# peers end with it (their parent-death signal).
orphan_guard=(setpriv --pdeathsig KILL)

wait_for_line() { # file, text
  for _ in $(seq 200); do
    grep -q "$2" "$1" 2>/dev/null && return 0
    sleep 0.05
  done
  echo "no '$2' in $1:" >&2
  cat "$1" >&2 || true
  return 1
}

# A host: a namespace held by a sleeping process, one veth end inside as eth0.
host_pid=
add_host() { # name, address
  local name=$1 address=$2 own
  own=$(readlink /proc/self/ns/net)
  "${orphan_guard[@]}" unshare --net sleep 3600 &
  host_pid=$!
  disown
  hosts+=("$host_pid")
  until [ "$(readlink "/proc/$host_pid/ns/net" 2>/dev/null)" != "$own" ]; do sleep 0.01; done
  ip link add "v-$name" type veth peer name eth0 netns "$host_pid"
  ip link set "v-$name" master "$bridge" up
  nsenter --net="/proc/$host_pid/ns/net" sh -c "ip link set lo up; ip link set eth0 up; ip addr add $address/24 dev eth0;
    ip route add 224.0.0.0/4 dev eth0; ip route add 255.255.255.255/32 dev eth0 src $address"
  echo "$host_pid" >"$work/$name.pid"
}

# setpriv and nsenter exec what follows, so that $! is the tool itself.
start_on() { # host pid, log name, command...
  local pid=$1 log=$2
  shift 2
  "${orphan_guard[@]}" nsenter --net="/proc/$pid/ns/net" "$@" >"$work/$log" 2>&1 &
  echo "$!" >"$work/$log.pid"
  disown
}

ip link add "$bridge" type bridge
ip link set "$bridge" up
# The network this script made, where the bridge and the hosts' other veth ends are.
echo "$$" >"$work/bridge.pid"

add_host pc 10.77.2.1
pc=$host_pid

add_host studio-mac 10.77.2.11
mac=$host_pid
start_on "$mac" studio-mac.reaper "$tools/fake_reaper" --any-address --plays-script --waits-for-start "${mac_options[@]}"
start_on "$mac" studio-mac.launcher "$tools/fake_launcher" --key "$VELTAR_TEST_KEY" --host-id "$VELTAR_TEST_STUDIO_ID" \
  --name studio-mac --opens "$(cat "$work/studio-mac.reaper.pid")"
start_on "$mac" studio-mac.announcer "$python" "$announcer" --name studio-mac --host studio-mac --address 10.77.2.11

add_host band-x32 10.77.2.21
start_on "$host_pid" band-x32.console "$tools/fake_mixer" --address 10.77.2.21 --port 10023 --broadcast --stick \
  --name "$VELTAR_BAND_CONSOLE_NAME" --settings-file "$work/band-x32.settings" "${console_options[@]}"

add_host foh-x32 10.77.2.22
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
