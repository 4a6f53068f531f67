#!/usr/bin/env bash
# Installs the Debian packages that the program (and, with "test", its tests)
# needs; for the tests it also generates the Dutch locale nl_NL.UTF-8, whose
# decimal comma one test run uses. Does only what is missing and stays quiet
# when all is there.
set -euo pipefail

# libmdnsd-dev: the multicast DNS querier of the Mac search (Debian's, linked,
# with our own socket and timing). python3-zeroconf: a responder we did not
# write, which announces the fake Macs of the multi-host test.
runtime_packages=(
  build-essential cmake ninja-build pkg-config ccache
  nlohmann-json3-dev libssl-dev libcurl4-openssl-dev libpcre2-dev libmdnsd-dev
  libgtk-3-dev libwebkit2gtk-4.1-dev
)
# lld: links the sanitizer tree's large test programs several times faster
# than GNU ld (the build falls back to the default linker without it).
test_packages=(
  googletest libgtest-dev libgmock-dev libbenchmark-dev libcpp-httplib-dev
  clang libclang-rt-dev lld
  liblo-tools liblo-dev python3 python3-zeroconf
  xvfb xauth x11-utils xdotool imagemagick desktop-file-utils
  chromium nodejs
  iproute2 util-linux procps locales
)

packages=("${runtime_packages[@]}")
if [ "${1:-}" = "test" ]; then
  packages+=("${test_packages[@]}")
fi

# Debian's nodejs comes without npm; the nodesource build carries its own.
if [ "${1:-}" = "test" ] && ! command -v npm >/dev/null 2>&1 && ! dpkg-query -W nodejs >/dev/null 2>&1; then
  packages+=(npm)
fi

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "ok installed"; then
    missing+=("$package")
  fi
done

comma_locale_missing() {
  [ "${1:-}" = "test" ] && ! locale -a 2>/dev/null | grep -qix 'nl_NL\.utf-\?8'
}

[ ${#missing[@]} -eq 0 ] && ! comma_locale_missing "${1:-}" && exit 0

if [ "$(id -u)" -ne 0 ]; then
  if [ ${#missing[@]} -ne 0 ]; then
    echo "Missing packages: ${missing[*]}. Run this script as root (or with sudo) to install them." >&2
  else
    echo "Missing locale nl_NL.UTF-8. Run this script as root (or with sudo) to generate it." >&2
  fi
  exit 1
fi
if [ ${#missing[@]} -ne 0 ]; then
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

if comma_locale_missing "${1:-}"; then
  # Listed in /etc/locale.gen, so that a later locale-gen keeps it.
  if ! grep -q '^nl_NL\.UTF-8 UTF-8' /etc/locale.gen 2>/dev/null; then
    echo 'nl_NL.UTF-8 UTF-8' >>/etc/locale.gen
  fi
  locale-gen >/dev/null
fi
