#!/usr/bin/env bash
# Every benchmark figure of the program beside its floor, measured in one run under one display:
# the bridge's round trips against the bare engine's (bench/bridge), the access check, URL
# parsing against Node's URL, start-up time and memory against a bare WebKitGTK window. Builds
# what it needs; starts Xvfb and a D-Bus session itself when there is no display.
#
# Usage: bench/run.sh [--smoke] [--rounds=N] [--nice] [build-dir]   (default: 3 rounds, ./build)
#   --smoke   one short round (for CI): checks that every part runs, proves nothing about speed.
#   --nice    runs the figures at the highest scheduling priority (as root), so that other work
#             on a busy machine disturbs them less; the load is printed with the figures either way.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
args=("$@")
smoke=0
nice=0
rounds=3
build="$root/build"
for arg in "$@"; do
  case "$arg" in
    --smoke) smoke=1 rounds=1 ;;
    --rounds=*) rounds=${arg#--rounds=} ;;
    --nice) nice=1 ;;
    -*) echo "usage: bench/run.sh [--smoke] [--rounds=N] [--nice] [build-dir]" >&2; exit 2 ;;
    *) build=$arg ;;
  esac
done

if [ -z "${PIVLO_BENCH_BUILT:-}" ]; then
  export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=1
  if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  fi
  cmake -S "$root" -B "$build" -DPIVLO_BENCH=ON >/dev/null
  cmake --build "$build" -j"$(nproc)" --target bare_engine_floors bridge_roundtrip_bench \
    access_bench url_bench bench_startup
  export PIVLO_BENCH_BUILT=1
fi

if [ "$nice" = 1 ] && [ -z "${PIVLO_BENCH_NICE:-}" ]; then
  export PIVLO_BENCH_NICE=1
  exec nice -n -20 "$0" "${args[@]}"
fi

if [ -z "${DISPLAY:-}" ]; then
  # xvfb-run is a POSIX shell script, which drops exported bash functions: run this script again.
  xvfb-run -a -s "-screen 0 1600x1000x24" dbus-run-session -- "$0" "${args[@]}" 2>&1 |
    grep -v -E '^dbus-daemon|SpiRegistry'
  exit "${PIPESTATUS[0]}"
fi

build=$(cd "$build" && pwd)
figures=$(mktemp)
trap 'rm -f "$figures"' EXIT
flag=()
[ "$smoke" = 1 ] && flag=(--smoke)

# Runs one part; its "figure" lines go to the summary, and everything it prints to the terminal.
part() {
  local name=$1 out
  shift
  out=$(mktemp)
  echo "  $name" >&2
  if ! "$@" >"$out" 2>&1; then
    echo "  $name failed" >&2
    failed=1
  fi
  grep '^figure ' "$out" >>"$figures" || true
  sed 's/^/    /' "$out" >&2
  rm -f "$out"
}
failed=0

for round in $(seq 1 "$rounds"); do
  echo "round $round" >>"$figures"
  echo "load $round $(cut -d' ' -f1 /proc/loadavg)" >>"$figures"
  echo "round $round of $rounds (load $(cut -d' ' -f1-3 /proc/loadavg))" >&2
  part "bare engine floors" "$build/bench/bridge/floors/bare_engine_floors" "${flag[@]}"
  part "bridge round trips" "$build/bench/bridge/bridge_roundtrip_bench" "${flag[@]}"
  part "access check" /usr/bin/python3 "$root/bench/library_figures.py" access "$build" "${flag[@]}"
  part "URL parsing" /usr/bin/python3 "$root/bench/library_figures.py" url "$build" "${flag[@]}"
  # Three starts of each per round: a single start varies by a tenth from one to the next.
  part "start-up and memory" "$build/bench/startup/bench_startup" "--runs=$([ "$smoke" = 1 ] && echo 1 || echo 3)"
done

[ "$nice" = 1 ] && echo "(run at scheduling priority $(nice))"
/usr/bin/python3 "$root/bench/summarize.py" <"$figures"
exit "$failed"
