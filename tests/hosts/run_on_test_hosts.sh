#!/usr/bin/env bash
# Builds a small band network inside the sealed test run and runs a command on
# its laptop: a bridge, and the laptop and four Macs each in a network
# namespace of its own, joined to the bridge by a veth pair. Every Mac runs the
# fake launcher on port 17769 and announces it with python3-zeroconf:
#   studio-mac  10.77.0.11   the paired Mac
#   eva-macbook 10.77.0.12   another Mac (same key, own identity); also
#                            announces 192.168.77.12 and the public 8.8.4.4
#   oude-mac    10.77.0.13   announces port 17770, so it is never a candidate
#   buiten-mac  100.64.0.14  announces an address outside the accepted ranges
# The laptop holds 10.77.0.1 and 100.64.0.1, so every Mac is reachable and only
# the browse's own rules keep the last two out. Those two must receive nothing.
# Usage: run_on_test_hosts.sh FAKE_LAUNCHER ANNOUNCER COMMAND...
set -euo pipefail
. "$(dirname "$(readlink -f "$0")")/virtual_hosts.sh"
enter_own_network "$0" "$@"

launcher_tool=$1
announcer=$2
shift 2

export VELTAR_TEST_EVA_ID=9f8e7d6c-5b4a-4392-8170-6f5e4d3c2b1a
work=$(mktemp -d)

cleanup() {
  end_hosts
  rm -rf "$work"
}
trap cleanup EXIT

add_mac() { # name, address, announced port, announced addresses...
  local name=$1 address=$2 port=$3 id
  shift 3
  add_host "$name" "$address/24"
  case $name in
    studio-mac) id=$VELTAR_TEST_STUDIO_ID ;;
    eva-macbook) id=$VELTAR_TEST_EVA_ID ;;
    *) id=$(cat /proc/sys/kernel/random/uuid) ;;
  esac
  # Started by nsenter directly (not through a function), so that $! is the
  # tool itself and the kills below reach it.
  nsenter --net="/proc/$host_pid/ns/net" "$launcher_tool" --key "$VELTAR_TEST_KEY" --host-id "$id" --name "$name" \
    --log "$work/$name.requests" >"$work/$name.launcher" 2>&1 &
  eval "launcher_$(echo "$name" | tr - _)=$!"
  local announced=()
  for address in "$@"; do announced+=(--address "$address"); done
  nsenter --net="/proc/$host_pid/ns/net" "$python" "$announcer" --name "$name" --host "$name" --port "$port" "${announced[@]}" \
    >"$work/$name.announcer" 2>&1 &
  wait_for_line "$work/$name.launcher" ready
  wait_for_line "$work/$name.announcer" ready
}

make_bridge vbr-veltar
add_host laptop 10.77.0.1/24 100.64.0.1/24
laptop=$host_pid
add_mac studio-mac 10.77.0.11 17769 10.77.0.11
add_mac eva-macbook 10.77.0.12 17769 10.77.0.12 192.168.77.12 8.8.4.4
add_mac oude-mac 10.77.0.13 17770 10.77.0.13
add_mac buiten-mac 100.64.0.14 17769 100.64.0.14

status=0
nsenter --net="/proc/$laptop/ns/net" "$@" || status=$?

# The two Macs that must never be asked write their logs as they end.
for pid in "$launcher_oude_mac" "$launcher_buiten_mac"; do kill "$pid"; done
wait "$launcher_oude_mac" "$launcher_buiten_mac" || true
for name in oude-mac buiten-mac; do
  if [ -s "$work/$name.requests" ]; then
    echo "$name was asked although its announcement does not count:" >&2
    cat "$work/$name.requests" >&2
    status=1
  fi
done
exit $status
