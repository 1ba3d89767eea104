#!/usr/bin/env bash
# Builds and runs Pivlo desktop. When the production host cannot be reached, it builds the
# development flavour and serves the bundled development page on 127.0.0.1:5173. Without a
# display it runs under Xvfb, saves a screenshot to build-run/screenshot.png and stops.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/deps.sh"

production_url=${PIVLO_PRODUCTION_URL:-https://app.pivlo.io/}
host=$(echo "$production_url" | sed -E 's#^[a-z]+://([^/:]+).*#\1#')
flavour=release
if ! timeout 5 bash -c "exec 3<>/dev/tcp/$host/443" 2>/dev/null; then
  echo "The production host $host is not reachable: running the development build with the bundled page."
  flavour=development
fi

export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=1
build="$root/build-run"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPIVLO_FLAVOUR=$flavour \
  -DPIVLO_PRODUCTION_URL="$production_url" -DBUILD_TESTING=OFF -DPIVLO_BENCH=OFF >/dev/null
cmake --build "$build" --target pivlo pivlo-devserver -j"$(nproc)"

pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; }
trap cleanup EXIT
if [ "$flavour" = development ]; then
  "$build/tools/devserver/pivlo-devserver" --port 5173 --dir "$root/devpage" &
  pids+=($!)
fi

if [ -n "${DISPLAY:-}" ]; then
  "$build/src/lib/pivlo"
else
  echo "No display: running under Xvfb; the screenshot goes to $build/screenshot.png"
  xvfb-run -a -s "-screen 0 1600x1000x24" dbus-run-session -- bash -c "
    '$build/src/lib/pivlo' & app=\$!
    sleep 8
    import -window root '$build/screenshot.png'
    kill \$app; wait \$app 2>/dev/null || true"
  echo "Screenshot saved: $build/screenshot.png"
fi
