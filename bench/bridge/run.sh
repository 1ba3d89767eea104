#!/usr/bin/env bash
# Runs the bare WebKitGTK scheme echo and the bridge round trips back to back under one display,
# so that the two are compared within one run. Usage: bench/bridge/run.sh <build-dir>
set -euo pipefail
build=${1:?usage: run.sh <build-dir>}
run() {
  "$build/bench/bridge/bare_echo/bare_scheme_echo"
  "$build/bench/bridge/bridge_roundtrip_bench"
}
if [ -n "${DISPLAY:-}" ]; then run; else
  export -f run; export build
  xvfb-run -a dbus-run-session -- bash -c run 2>&1 | grep -v -E '^dbus-daemon|SpiRegistry'
fi
