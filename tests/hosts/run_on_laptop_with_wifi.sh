#!/usr/bin/env bash
# Runs a command on a laptop that is on the band's wifi as well as on its own
# loopback: a network namespace of its own whose eth0 (10.78.0.1/24) is one end
# of a veth pair, the other end (10.78.0.2/24) left in the sealed run. The
# command can then send from an address that is not a loopback address.
# Usage: run_on_laptop_with_wifi.sh COMMAND...
set -euo pipefail
. "$(dirname "$(readlink -f "$0")")/virtual_hosts.sh"
enter_own_network "$0" "$@"

own=$(readlink /proc/self/ns/net)
unshare --net sleep 3600 &
laptop=$!
veth=v-laptop-$$
cleanup() {
  kill "$laptop" 2>/dev/null || true
  wait 2>/dev/null || true
  ip link del "$veth" 2>/dev/null || true
}
trap cleanup EXIT
until [ "$(readlink "/proc/$laptop/ns/net" 2>/dev/null)" != "$own" ]; do sleep 0.01; done

ip link add "$veth" type veth peer name eth0 netns "$laptop"
ip addr add 10.78.0.2/24 dev "$veth"
ip link set "$veth" up
nsenter --net="/proc/$laptop/ns/net" sh -c "ip link set lo up; ip link set eth0 up; ip addr add 10.78.0.1/24 dev eth0"

status=0
nsenter --net="/proc/$laptop/ns/net" env VELTAR_LAPTOP_WIFI_ADDRESS=10.78.0.1 "$@" || status=$?
exit $status
