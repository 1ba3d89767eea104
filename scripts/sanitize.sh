#!/usr/bin/env bash
# Builds the tests with sanitizers (gcc) and runs them. A finding stops the program, so the test
# that met it fails.
#   scripts/sanitize.sh [all]   address, then thread
#   scripts/sanitize.sh address ASan+UBSan: the whole suite, real-engine tests included, under
#                               Xvfb with a D-Bus session (build-asan)
#   scripts/sanitize.sh unit    ASan+UBSan: the suites that need no display (build-asan)
#   scripts/sanitize.sh thread  TSan: the suites that do not run GTK (build-tsan)
# Installs nothing: scripts/test.sh (or scripts/deps.sh --test) installs what this needs.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
mode=${1:-all}
jobs=${PIVLO_SANITIZE_JOBS:-$(nproc)}
export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=1
supp="$root/tools/sanitizers"

# The suites that neither run GTK nor need a display (those carry the ctest label gui), with the
# programs they start. Suites not built here show up as <target>_NOT_BUILT and are left out.
unit_targets=(
  base_tests json_tests url_tests url_pattern_tests access_tests bridge_core_tests
  bridge_dispatch_tests core_plugin_tests notification_tests download_notice_tests oauth_tests
  opener_tests shell_test utf8_entries_test single_instance_test single_instance_plugin_test
  deep_link_test si_probe
)
# Also without a display, but linked with GTK (whose own threads TSan cannot follow).
address_only_targets=(platform_gtk_logic_tests xdg_activation_test)

export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export ASAN_OPTIONS="detect_leaks=1:check_initialization_order=1"
export LSAN_OPTIONS="suppressions=$supp/lsan.supp:print_suppressions=0"
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$supp/tsan.supp"

configure() {  # <build dir> <sanitizers>
  cmake -S "$root" -B "$1" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPIVLO_SANITIZE="$2" \
    -DBUILD_TESTING=ON -DPIVLO_BENCH=OFF >/dev/null
}

run_unit() {  # <build dir>: the suites above, without a display
  ctest --test-dir "$1" --output-on-failure --timeout 600 -j1 -LE gui -E '_NOT_BUILT$'
}

under_display() { xvfb-run -a -s "-screen 0 1600x1000x24" dbus-run-session -- "$@"; }

address() {
  local build="$root/build-asan"
  configure "$build" address,undefined
  cmake --build "$build" -j"$jobs"
  # The engine, GTK and GLib keep caches for the life of the process; the leak check still looks
  # at every allocation that does not pass through them (lsan.supp).
  PIVLO_TEST_DISPLAY_REQUIRED=1 under_display \
    ctest --test-dir "$build" --output-on-failure --timeout 900 -j1
}

unit() {
  local build="$root/build-asan"
  configure "$build" address,undefined
  cmake --build "$build" -j"$jobs" --target "${unit_targets[@]}" "${address_only_targets[@]}"
  run_unit "$build"
}

thread() {
  local build="$root/build-tsan"
  configure "$build" thread
  cmake --build "$build" -j"$jobs" --target "${unit_targets[@]}"
  run_unit "$build"
}

case "$mode" in
  all) address; thread ;;
  address | unit | thread) "$mode" ;;
  *) echo "usage: $0 [all|address|unit|thread]" >&2; exit 2 ;;
esac
echo "sanitizers ($mode): no findings"
