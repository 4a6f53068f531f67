#!/usr/bin/env bash
# Changes the band network that run_on_band_network.sh built, from a test
# running on its PC (VELTAR_BAND_WORK names the network's folder):
#   link-down HOST | link-up HOST  the host's cable out (its bridge port down)
#   outage HOST MS                 link-down, MS milliseconds, link-up
#   mac-moves ADDRESS              the Mac takes another address of the
#                                  network and announces that one instead
#   kill-9 LOG                     the process logging to LOG ends at once
#   console-settings HOST          the console's values into HOST.settings
#   console-stops HOST             someone presses stop on the console's recorder
# The kernel of this run has no netem; delay and loss to a console come from
# the fake console itself (its --round-trip-ms and --loss-percent). A wait for
# a peer gives up after a minute, which only a peer that fails ever uses up.
set -euo pipefail

work=${VELTAR_BAND_WORK:?run on the band network}
bridge_net=/proc/$(cat "$work/bridge.pid")/ns/net

on_host() { # host, command...
  local host=$1
  shift
  nsenter --net="/proc/$(cat "$work/$host.pid")/ns/net" "$@"
}

case ${1:-} in
  link-down | link-up)
    nsenter --net="$bridge_net" ip link set "v-$2" "${1#link-}"
    ;;
  outage)
    nsenter --net="$bridge_net" ip link set "v-$2" down
    sleep "$(awk "BEGIN { print $3 / 1000 }")"
    nsenter --net="$bridge_net" ip link set "v-$2" up
    ;;
  mac-moves)
    kill "$(cat "$work/studio-mac.announcer.pid")"
    on_host studio-mac ip addr flush dev eth0
    on_host studio-mac ip addr add "$2/24" dev eth0
    on_host studio-mac ip route add 224.0.0.0/4 dev eth0
    # The new announcer belongs to the Mac's namespace, which the network's
    # end clears of every process.
    on_host studio-mac setsid /usr/bin/python3 "$VELTAR_BAND_ANNOUNCER" --name studio-mac --host studio-mac \
      --address "$2" >"$work/studio-mac.announcer" 2>&1 </dev/null &
    deadline=$((SECONDS + 60))
    while [ "$SECONDS" -lt "$deadline" ]; do
      grep -q ready "$work/studio-mac.announcer" 2>/dev/null && exit 0
      sleep 0.05
    done
    echo "the Mac's new announcement did not start" >&2
    exit 1
    ;;
  kill-9)
    kill -9 "$(cat "$work/$2.pid")"
    ;;
  console-settings)
    rm -f "$work/$2.settings"
    kill -USR1 "$(cat "$work/$2.console.pid")"
    deadline=$((SECONDS + 60))
    while [ "$SECONDS" -lt "$deadline" ]; do
      [ -s "$work/$2.settings" ] && cat "$work/$2.settings" && exit 0
      sleep 0.02
    done
    echo "$2 wrote no settings" >&2
    exit 1
    ;;
  console-stops)
    # The panel's stop, as the console's own port hears it.
    on_host "$2" /usr/bin/python3 -c 'import socket, struct
pad = lambda b: b + bytes(4 - len(b) % 4)
message = pad(b"/-stat/tape/state") + pad(b",i") + struct.pack(">i", 0)
socket.socket(socket.AF_INET, socket.SOCK_DGRAM).sendto(message, ("127.0.0.1", 10023))'
    ;;
  *)
    echo "usage: band_network_control.sh link-down|link-up|outage|mac-moves|kill-9|console-settings|console-stops ..." >&2
    exit 2
    ;;
esac
