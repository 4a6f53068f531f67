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

launcher_tool=$1
announcer=$2
shift 2
if [ "${VELTAR_SEALED:-}" != "1" ]; then
  echo "run_on_test_hosts.sh changes the network: run it inside scripts/sealed.sh" >&2
  exit 1
fi
# The links are made in a network of this script's own, so that other tests of
# the sealed run (a browser loading a page) never see the network change.
if [ "${VELTAR_HOSTS_OWN_NET:-}" != "1" ]; then
  VELTAR_HOSTS_OWN_NET=1 exec unshare --net "$0" "$launcher_tool" "$announcer" "$@"
fi
ip link set lo up

export VELTAR_TEST_KEY=4a6f8e2d1c3b5a7900112233445566778899aabbccddeeff0011223344556677
export VELTAR_TEST_STUDIO_ID=1b2c3d4e-5f60-4718-8293-a4b5c6d7e8f9
export VELTAR_TEST_EVA_ID=9f8e7d6c-5b4a-4392-8170-6f5e4d3c2b1a
# Debian's python3-zeroconf belongs to Debian's own interpreter, whatever else is on PATH.
python=/usr/bin/python3
bridge=vbr-veltar
work=$(mktemp -d)
pids=()

cleanup() {
  local pid
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  ip link del "$bridge" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

wait_for_line() { # file, text
  for _ in $(seq 100); do
    grep -q "$2" "$1" 2>/dev/null && return 0
    sleep 0.05
  done
  echo "no '$2' in $1:" >&2
  cat "$1" >&2 || true
  return 1
}

# A host: a namespace held by a sleeping process, one veth end inside as eth0.
host_pid=
add_host() { # name, addresses...
  local name=$1 own
  shift
  own=$(readlink /proc/self/ns/net)
  unshare --net sleep 3600 &
  host_pid=$!
  pids+=("$host_pid")
  until [ "$(readlink "/proc/$host_pid/ns/net" 2>/dev/null)" != "$own" ]; do sleep 0.01; done
  ip link add "v-$name" type veth peer name eth0 netns "$host_pid"
  ip link set "v-$name" master "$bridge" up
  local address commands="ip link set lo up; ip link set eth0 up"
  for address in "$@"; do commands+="; ip addr add $address dev eth0"; done
  commands+="; ip route add 224.0.0.0/4 dev eth0"
  nsenter --net="/proc/$host_pid/ns/net" sh -c "$commands"
}

on_host() { # pid, command...
  local pid=$1
  shift
  nsenter --net="/proc/$pid/ns/net" "$@"
}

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
  pids+=("$!")
  eval "launcher_$(echo "$name" | tr - _)=$!"
  local announced=()
  for address in "$@"; do announced+=(--address "$address"); done
  nsenter --net="/proc/$host_pid/ns/net" "$python" "$announcer" --name "$name" --host "$name" --port "$port" "${announced[@]}" \
    >"$work/$name.announcer" 2>&1 &
  pids+=("$!")
  wait_for_line "$work/$name.launcher" ready
  wait_for_line "$work/$name.announcer" ready
}

ip link add "$bridge" type bridge
ip link set "$bridge" up
add_host laptop 10.77.0.1/24 100.64.0.1/24
laptop=$host_pid
add_mac studio-mac 10.77.0.11 17769 10.77.0.11
add_mac eva-macbook 10.77.0.12 17769 10.77.0.12 192.168.77.12 8.8.4.4
add_mac oude-mac 10.77.0.13 17770 10.77.0.13
add_mac buiten-mac 100.64.0.14 17769 100.64.0.14

status=0
on_host "$laptop" "$@" || status=$?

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
