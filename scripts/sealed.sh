#!/usr/bin/env bash
# Runs a command inside a private network namespace whose only interface is
# loopback. The program's defaults aim at a Mac on the band's network, the
# broadcast address and multicast; in here those reach local sockets or
# nothing, so no test can ever send traffic off this machine.
set -euo pipefail

if [ "${VELTAR_SEALED:-}" != "1" ]; then
  if ! unshare --net true 2>/dev/null; then
    echo "Cannot create a private network namespace (unshare --net); refusing to run the tests unsealed." >&2
    exit 1
  fi
  exec unshare --net env VELTAR_SEALED=1 "$0" "$@"
fi

ip link set lo up
ip link set lo multicast on
ip route add 224.0.0.0/4 dev lo src 127.0.0.1
ip route add 255.255.255.255/32 dev lo src 127.0.0.1
exec "$@"
