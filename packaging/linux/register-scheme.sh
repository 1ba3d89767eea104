#!/bin/sh
# Makes this user's desktop open pivlo:// links with the application: installs
# the desktop entry into ~/.local/share/applications and makes it the default
# handler of the scheme.
#
#   register-scheme.sh <path/to/IDENTIFIER.desktop>
#
# The entry's file name is the desktop id (the build writes it as
# <identifier>.desktop, next to the installed one in share/applications).
set -eu

if [ "$#" -ne 1 ] || [ ! -f "$1" ]; then
  echo "usage: $0 <path/to/identifier.desktop>" >&2
  exit 2
fi
entry=$1
desktop_id=$(basename "$entry")
case "$desktop_id" in
  *.desktop) ;;
  *) echo "$0: $entry is not a .desktop file" >&2; exit 2 ;;
esac

applications="${XDG_DATA_HOME:-$HOME/.local/share}/applications"
mkdir -p "$applications"
install -m 0644 "$entry" "$applications/$desktop_id"

if command -v update-desktop-database >/dev/null 2>&1; then
  update-desktop-database "$applications" || true
fi
xdg-mime default "$desktop_id" x-scheme-handler/pivlo
echo "pivlo:// links now open with $desktop_id"
