#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, AddressSanitizer, UndefinedBehaviorSanitizer)
# in their own tree and runs each for a short while from its seed corpus in
# tests/fuzz/corpus. New inputs go to the build tree, never into the corpus.
# Fails on the first target that crashes, leaks, trips a sanitizer or breaks a
# promise; its input is kept in build/fuzz/artifacts.
#   VELTAR_FUZZ_SECONDS  seconds per target (default 10)
#   VELTAR_FUZZ_JOBS     targets run at the same time (default: the processor count)
#   VELTAR_FUZZ_ONLY     run only the targets whose names match this regular expression
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build/fuzz
seconds=${VELTAR_FUZZ_SECONDS:-10}
jobs=${VELTAR_FUZZ_JOBS:-$(nproc)}
only=${VELTAR_FUZZ_ONLY:-.}

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=Debug \
  -DVELTAR_FUZZ=ON -DVELTAR_WERROR=ON >/dev/null
cmake --build "$build" --parallel "$(nproc)"

run_target() { # name
  local name=$1 work=$build/work/$1 artifacts=$build/artifacts/$1/
  rm -rf "$work" "$artifacts"
  mkdir -p "$work" "$artifacts"
  ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    "$build/tests/fuzz/fuzz_$name" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -artifact_prefix="$artifacts" -print_final_stats=1 "$work" "$root/tests/fuzz/corpus/$name" \
    >"$build/work/$name.log" 2>&1
}

names=()
for corpus in "$root"/tests/fuzz/corpus/*/; do
  name=$(basename "$corpus")
  [[ $name =~ $only ]] && names+=("$name")
done
[ ${#names[@]} -gt 0 ] || { echo "no fuzz target matches '$only'" >&2; exit 1; }

echo "== fuzzing ${#names[@]} targets, ${seconds}s each =="
declare -A running=()
failed=""
for name in "${names[@]}"; do
  while [ ${#running[@]} -ge "$jobs" ] && [ -z "$failed" ]; do
    wait -n -p done_pid || failed=${running[$done_pid]}
    unset "running[$done_pid]"
  done
  [ -n "$failed" ] && break
  run_target "$name" &
  running[$!]=$name
done
while [ ${#running[@]} -gt 0 ]; do
  wait -n -p done_pid || failed=${failed:-${running[$done_pid]}}
  unset "running[$done_pid]"
done

if [ -n "$failed" ]; then
  echo "fuzz_$failed failed; the input is in $build/artifacts/$failed/" >&2
  tail -n 60 "$build/work/$failed.log" >&2
  exit 1
fi
for name in "${names[@]}"; do
  printf '%-18s %s\n' "$name" "$(grep -m1 '^Done ' "$build/work/$name.log")"
done
