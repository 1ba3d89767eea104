#!/usr/bin/env bash
# Installs the Debian packages the project needs (as root): what building and running need, and
# with --test also what the tests, benchmarks, fuzzers and sanitizer builds need.
set -euo pipefail
# Building and running (without a display, run.sh uses Xvfb and saves a screenshot).
packages=(
  build-essential cmake ninja-build pkg-config ccache
  libgtk-3-dev libwebkit2gtk-4.1-dev
  nlohmann-json3-dev libicu-dev libpcre2-dev
  xvfb xauth dbus imagemagick xdg-utils
  libwayland-dev wayland-protocols
)
# Testing: test frameworks, benchmark libraries, clang for the fuzzers, the desktop tools the
# real-engine tests drive, and node for the page-script tests.
test_packages=(
  git rapidjson-dev libboost-json1.81-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  clang-16 libclang-rt-16-dev
  dbus-x11 dunst x11-utils xdotool hunspell-en-us
  python3 python3-dbus python3-gi util-linux libglib2.0-bin desktop-file-utils
  lintian appstream weston openssl
)
testing=false
if [ "${1:-}" = --test ]; then
  testing=true
  packages+=("${test_packages[@]}")
fi
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if $testing && ! command -v node >/dev/null 2>&1; then missing+=(nodejs); fi
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
