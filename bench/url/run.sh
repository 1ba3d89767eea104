#!/bin/sh
# Runs the URL benchmark and Node's URL on the same addresses, one after the other.
# Usage: bench/url/run.sh [build-dir]   (default: build); MIN_TIME_MS sets Node's time per figure.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../../build}
bench="$build/bench/url/url_bench"
if [ ! -x "$bench" ]; then
  echo "no $bench: build the url_bench target first" >&2
  exit 1
fi
echo "== pivlo::url (parse + href) =="
"$bench" --benchmark_min_time=0.5 --benchmark_counters_tabular=true
if command -v node >/dev/null 2>&1; then
  echo "== Node URL =="
  node "$here/node_url_bench.mjs"
else
  echo "node not found: Node figures skipped"
fi
