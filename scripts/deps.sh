#!/usr/bin/env bash
# Installs the Debian packages the project builds, runs and tests with (as root).
set -euo pipefail
packages=(
  build-essential cmake ninja-build pkg-config ccache git
  libgtk-3-dev libwebkit2gtk-4.1-dev
  nlohmann-json3-dev rapidjson-dev libboost-json1.81-dev libicu-dev libpcre2-dev libfmt-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  clang-16 libclang-rt-16-dev
  xvfb xauth dbus dbus-x11 dunst x11-utils xdotool imagemagick xdg-utils hunspell-en-us
  python3 python3-dbus python3-gi util-linux libglib2.0-bin desktop-file-utils
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ! command -v node >/dev/null 2>&1; then missing+=(nodejs); fi
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
