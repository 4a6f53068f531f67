# Sourced by the scripts that build hosts inside the sealed test run: each
# host a network namespace held by a sleeping process, joined to one bridge by
# a veth pair, with addresses that exist only in this run.

# The key and the paired Mac's identity that the fake launchers and the tests share.
export VELTAR_TEST_KEY=4a6f8e2d1c3b5a7900112233445566778899aabbccddeeff0011223344556677
export VELTAR_TEST_STUDIO_ID=1b2c3d4e-5f60-4718-8293-a4b5c6d7e8f9
# Debian's python3-zeroconf belongs to Debian's own interpreter, whatever else is on PATH.
python=/usr/bin/python3

# Should the script be killed outright, the hosts' holders and the peers end
# with it (their parent-death signal).
orphan_guard=(setpriv --pdeathsig KILL)
hosts=()
host_pid=

# Call first, with the script and its arguments: refuses an unsealed run, then
# runs the script again in a network of its own, so that other tests of the
# sealed run (a browser loading a page) never see the network change.
enter_own_network() { # script, arguments...
  if [ "${VELTAR_SEALED:-}" != "1" ]; then
    echo "$(basename "$1") changes the network: run it inside scripts/sealed.sh" >&2
    exit 1
  fi
  if [ "${VELTAR_HOSTS_OWN_NET:-}" != "1" ]; then
    VELTAR_HOSTS_OWN_NET=1 exec unshare --net "$@"
  fi
  ip link set lo up
}

make_bridge() { # name
  bridge=$1
  ip link add "$bridge" type bridge
  ip link set "$bridge" up
}

# A host whose first address also sends the broadcast; its holder's pid is
# left in host_pid (and in WORK/NAME.pid when a work folder is given).
add_host() { # name, addresses with their prefix...
  local name=$1 own address
  shift
  own=$(readlink /proc/self/ns/net)
  "${orphan_guard[@]}" unshare --net sleep 3600 &
  host_pid=$!
  disown
  hosts+=("$host_pid")
  until [ "$(readlink "/proc/$host_pid/ns/net" 2>/dev/null)" != "$own" ]; do sleep 0.01; done
  ip link add "v-$name" type veth peer name eth0 netns "$host_pid"
  ip link set "v-$name" master "$bridge" up
  local commands="ip link set lo up; ip link set eth0 up"
  for address in "$@"; do commands+="; ip addr add $address dev eth0"; done
  commands+="; ip route add 224.0.0.0/4 dev eth0; ip route add 255.255.255.255/32 dev eth0 src ${1%/*}"
  nsenter --net="/proc/$host_pid/ns/net" sh -c "$commands"
  if [ -n "${work:-}" ]; then echo "$host_pid" >"$work/$name.pid"; fi
}

# The processes in the hosts' namespaces, whoever started them.
in_hosts() {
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

# Every process in a host's namespace is asked to end, then made to; the
# bridge goes with them.
end_hosts() {
  local signal pid
  for signal in TERM KILL; do
    for pid in $(in_hosts); do kill "-$signal" "$pid" 2>/dev/null || true; done
    for _ in $(seq 40); do [ -z "$(in_hosts)" ] && break; sleep 0.05; done
  done
  if [ -n "${bridge:-}" ]; then ip link del "$bridge" 2>/dev/null || true; fi
}

# Waits for a tool's line; the minute is only ever used up by a tool that
# fails, and a busy machine may well take seconds to start one.
wait_for_line() { # file, text
  local deadline=$((SECONDS + 60))
  until grep -q "$2" "$1" 2>/dev/null; do
    if [ "$SECONDS" -ge "$deadline" ]; then break; fi
    sleep 0.05
  done
  grep -q "$2" "$1" 2>/dev/null && return 0
  echo "no '$2' in $1:" >&2
  cat "$1" >&2 || true
  return 1
}
