#!/usr/bin/env bash
# Builds everything with warnings as errors and runs all tests: unit and real-engine tests under
# Xvfb with a D-Bus session (each benchmark registers a short smoke run as a test too), the
# window and lifecycle tests again under a headless Weston, the Debian package installed, used and
# purged, the fuzzers (clang, ASan+UBSan) as short smoke runs, then the suites that need no
# display once more under ASan+UBSan.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/deps.sh" --test
jobs=$(nproc)
# Builds from other clones of the tree reuse the compiler cache.
export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=1

build="$root/build-test"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=ON \
  -DPIVLO_BENCH=ON -DCMAKE_COMPILE_WARNING_AS_ERROR=ON >/dev/null
cmake --build "$build" -j"$jobs"

# Real windows and notifications need a display and a session bus; tests share one of each.
under_display() { xvfb-run -a -s "-screen 0 1600x1000x24" dbus-run-session -- "$@"; }
# The display is started here, so a real-engine test that would skip for want of one fails.
export PIVLO_TEST_DISPLAY_REQUIRED=1
if ! under_display ctest --test-dir "$build" --output-on-failure --timeout 300 -j1; then
  # The failures once more, last, where a log cut to its tail still shows why (and whether a
  # second run of them passes). The build fails either way.
  echo "rerunning the failed tests:"
  under_display ctest --test-dir "$build" --rerun-failed --output-on-failure --timeout 300 -j1 2>&1 |
    grep -v "^dbus-daemon" | tail -n 60 || true
  exit 1
fi

# The display-agnostic window and lifecycle tests (ctest configuration and label "wayland") once
# more under Wayland: a headless Weston with a runtime directory of its own, and no X display.
wayland_runtime=$(mktemp -d)
chmod 700 "$wayland_runtime"
XDG_RUNTIME_DIR="$wayland_runtime" weston --backend=headless-backend.so --socket=wl-test \
  --width=1600 --height=1000 --idle-time=0 >"$build/weston.log" 2>&1 &
weston_pid=$!
for _ in $(seq 100); do [ -S "$wayland_runtime/wl-test" ] && break; sleep 0.1; done
if [ ! -S "$wayland_runtime/wl-test" ]; then
  echo "weston did not start:"; cat "$build/weston.log"; exit 1
fi
wayland_status=0
env -u DISPLAY XDG_RUNTIME_DIR="$wayland_runtime" WAYLAND_DISPLAY=wl-test GDK_BACKEND=wayland \
  dbus-run-session -- ctest --test-dir "$build" -C wayland -L wayland --output-on-failure \
  --timeout 300 -j1 || wayland_status=$?
kill "$weston_pid" 2>/dev/null || true
wait "$weston_pid" 2>/dev/null || true
rm -rf "$wayland_runtime"
[ "$wayland_status" -eq 0 ] || { echo "the Wayland run failed"; exit 1; }

# The Debian package, with a loopback production address, installed, used and purged again.
package_build="$root/build-package-test"
package_port=47700
PIVLO_PACKAGE_BUILD_DIR="$package_build" PIVLO_PRODUCTION_URL="http://127.0.0.1:$package_port/" \
  "$root/scripts/package.sh" -DCMAKE_COMPILE_WARNING_AS_ERROR=ON
under_display "$root/tests/package/test.sh" "$(ls "$package_build"/pivlo_*.deb)" "$package_port" \
  "$package_build/tools/devserver/pivlo-devserver"

fuzz="$root/build-fuzz"
CC=clang-16 CXX=clang++-16 cmake -S "$root" -B "$fuzz" -G Ninja -DPIVLO_FUZZ=ON \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_COMPILE_WARNING_AS_ERROR=ON >/dev/null
cmake --build "$fuzz" -j"$jobs"
for target in $(find "$fuzz/fuzz" -maxdepth 2 -type f -executable | sort); do
  grep -q LLVMFuzzerTestOneInput "$target" || continue  # helper tools live beside the fuzzers
  echo "fuzz smoke: $(basename "$target")"
  "$target" -runs=20000 -max_len=4096 >/dev/null 2>"$fuzz/$(basename "$target").log" ||
    { cat "$fuzz/$(basename "$target").log"; exit 1; }
done

# The suites that need no display, built with ASan+UBSan and run again (a finding fails its
# test). scripts/sanitize.sh also runs the whole suite under ASan and the suites without GTK
# under TSan; those stay out of this command for time.
"$root/scripts/sanitize.sh" unit

echo "all tests passed"
