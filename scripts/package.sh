#!/usr/bin/env bash
# Builds the release flavour and packs it as a Debian package (CPack's DEB generator, with the
# dependencies computed by dpkg-shlibdeps). Prints the path of the package:
#   build-package/pivlo_<version>_<arch>.deb
# PIVLO_PRODUCTION_URL replaces the production address (a test build may point it at loopback);
# PIVLO_PACKAGE_BUILD_DIR replaces the build folder. Arguments are passed on to CMake's configure
# (the test command passes its own warning flags, so the package build shares its compiler cache).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/deps.sh"

build=${PIVLO_PACKAGE_BUILD_DIR:-$root/build-package}
# Builds from other clones of the tree, and the test build, share the compiler cache.
export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=1
settings=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_INSTALL_PREFIX=/usr -DPIVLO_FLAVOUR=release
  -DBUILD_TESTING=OFF -DPIVLO_BENCH=OFF "$@")
if [ -n "${PIVLO_PRODUCTION_URL:-}" ]; then
  settings+=("-DPIVLO_PRODUCTION_URL=$PIVLO_PRODUCTION_URL")
else
  settings+=(-UPIVLO_PRODUCTION_URL)  # the default, whatever an earlier run left in the cache
fi
cmake -S "$root" -B "$build" -G Ninja "${settings[@]}" >/dev/null
cmake --build "$build" -j"$(nproc)"

rm -f "$build"/pivlo_*.deb
(cd "$build" && cpack -G DEB >/dev/null)
package=$(ls "$build"/pivlo_*.deb)
echo "$package"
