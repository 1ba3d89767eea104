#!/bin/sh
# Runs the URL benchmark and Node's URL on the same addresses, one after the other, and ends
# with one line comparing the CPU time per address of the whole list.
# Usage: bench/url/run.sh [build-dir]   (default: build); MIN_TIME_MS sets Node's time per figure.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../../build}
bench="$build/bench/url/url_bench"
if [ ! -x "$bench" ]; then
  echo "no $bench: build the url_bench target first" >&2
  exit 1
fi
ours=$(mktemp)
trap 'rm -f "$ours"' EXIT
echo "== pivlo::url (parse + href) =="
"$bench" --benchmark_min_time=0.5 --benchmark_counters_tabular=true | tee "$ours"
count=$(grep -c '"name"' "$here/inputs.json")
our_ns=$(awk -v n="$count" '$1 == "parse_href/all_inputs" { printf "%.0f", $4 / n }' "$ours")
if command -v node >/dev/null 2>&1; then
  echo "== Node URL =="
  node_out=$(node "$here/node_url_bench.mjs")
  echo "$node_out"
  node_ns=$(echo "$node_out" | sed -n 's/.*(\([0-9]*\) ns CPU per address).*/\1/p')
  echo "== per address (CPU): pivlo::url $our_ns ns, Node URL $node_ns ns"
else
  echo "node not found: Node figures skipped"
  echo "== per address (CPU): pivlo::url $our_ns ns"
fi
