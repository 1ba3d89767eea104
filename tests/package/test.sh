#!/usr/bin/env bash
# The Debian package as a user meets it. Checks the package (lintian, desktop-file-validate,
# appstreamcli), installs it with apt, and then, with the installed program only: `pivlo` from
# PATH shows its window on the loopback page, the desktop knows its entry, icons and metadata,
# a pivlo:// link opened through the desktop reaches the running instance, and the entry's
# Quit action (`pivlo --quit`) ends it. Last it purges the package and checks that nothing of it is left.
#
#   tests/package/test.sh <pivlo_*.deb> <port> <devserver>
#
# <port>: the loopback port of the package's production address (http://127.0.0.1:<port>/);
# <devserver>: the pivlo-devserver program that serves the page there.
# Runs as root under a display and a D-Bus session (scripts/test.sh starts both). The package
# is installed on this machine for the duration of the test and purged whatever happens.
set -euo pipefail
deb=$(realpath "$1")
port=$2
devserver=$(realpath "$3")
root=$(cd "$(dirname "$0")/../.." && pwd)
identifier=io.pivlo.desktop
entry=$identifier.desktop
sizes="16 22 24 32 48 64 128 256 512"

work=$(mktemp -d)
pids=()
installed=
step() { echo "package test: $*"; }
fail() {
  echo "package test FAILED: $*" >&2
  exit 1
}
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  if [ -n "$installed" ]; then
    apt-get purge -y -qq -o DPkg::Lock::Timeout=300 pivlo >/dev/null 2>&1 || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT
# Polls `$@` for up to 30 s.
eventually() {
  for _ in $(seq 150); do
    if "$@"; then return 0; fi
    sleep 0.2
  done
  "$@"
}

# The user's own settings do not count: only what the package installs system-wide.
export HOME=$work/home
mkdir -p "$HOME"
unset XDG_CONFIG_HOME XDG_DATA_HOME XDG_CACHE_HOME XDG_DATA_DIRS XDG_CONFIG_DIRS XDG_CURRENT_DESKTOP

[ "$(id -u)" = 0 ] || fail "must run as root: it installs the package"
if dpkg-query -W -f='${Status}' pivlo 2>/dev/null | grep -q installed; then
  fail "pivlo is already installed on this machine; not touching it"
fi

# ---- the package itself ----
step "lintian"
lintian --fail-on error,warning --tag-display-limit 0 "$deb" || fail "lintian found faults (above)"
dpkg-deb -x "$deb" "$work/unpacked"
desktop-file-validate "$work/unpacked/usr/share/applications/$entry" ||
  fail "desktop-file-validate rejects the desktop entry"
appstreamcli validate --no-net "$work/unpacked/usr/share/metainfo/$identifier.metainfo.xml" ||
  fail "appstreamcli rejects the metainfo"
depends=$(dpkg-deb -f "$deb" Depends)
step "Depends: $depends"
names=$(echo "$depends" | tr ',|' '\n\n' | awk '{print $1}' | sort -u)
for name in $names; do
  case "$name" in
    cmake | ninja-build | gcc* | g++* | clang* | ccache | pkg-config | *-dev | xvfb | xdotool | \
      lintian | appstream | desktop-file-utils | dbus-x11 | dunst | imagemagick | nodejs | python3*)
      fail "the package depends on $name, a build or test tool" ;;
  esac
done
for library in libgtk-3-0 libwebkit2gtk-4.1-0 libc6 xdg-utils; do
  echo "$names" | grep -qx "$library" || fail "the package does not depend on $library"
done

# ---- install ----
step "apt-get install $deb"
installed=yes
DEBIAN_FRONTEND=noninteractive apt-get install -y -qq -o DPkg::Lock::Timeout=300 "$deb" \
  >"$work/install.log" 2>&1 || { cat "$work/install.log"; fail "apt-get install failed"; }
dpkg-query -L pivlo | sort >"$work/files"

step "where the desktop looks"
[ "$(command -v pivlo)" = /usr/bin/pivlo ] || fail "pivlo is not /usr/bin/pivlo on PATH"
/usr/bin/python3 - "$entry" "$identifier" "$sizes" <<'PY' || fail "the desktop does not find the entry or the icon"
import sys
import gi
gi.require_version("Gtk", "3.0")
from gi.repository import Gio, Gtk
entry, identifier, sizes = sys.argv[1], sys.argv[2], [int(s) for s in sys.argv[3].split()]
info = Gio.DesktopAppInfo.new(entry)
assert info is not None, "no desktop entry " + entry
assert info.get_filename() == "/usr/share/applications/" + entry, info.get_filename()
assert info.get_string("StartupWMClass") == identifier, info.get_string("StartupWMClass")
assert info.get_icon().to_string() == identifier, info.get_icon().to_string()
assert "quit" in info.list_actions(), info.list_actions()
handlers = [a.get_id() for a in Gio.AppInfo.get_all_for_type("x-scheme-handler/pivlo")]
assert entry in handlers, handlers
# The theme's icon cache is what GTK reads: a cache that missed the new files hides them.
theme = Gtk.IconTheme.get_default()
for size in sizes:
    found = theme.lookup_icon(identifier, size, Gtk.IconLookupFlags.FORCE_SIZE)
    assert found is not None, "no %d px icon" % size
    path = found.get_filename()
    expected = "/usr/share/icons/hicolor/%dx%d/apps/%s.png" % (size, size, identifier)
    assert path == expected, (size, path)
    pixbuf = found.load_icon()
    assert (pixbuf.get_width(), pixbuf.get_height()) == (size, size), (size, pixbuf.get_width())
PY
for size in $sizes; do
  file=/usr/share/icons/hicolor/${size}x${size}/apps/$identifier.png
  [ "$(identify -format '%wx%h' "$file")" = "${size}x${size}" ] || fail "$file is not ${size}x${size}"
done
metainfo=/usr/share/metainfo/$identifier.metainfo.xml
[ -f "$metainfo" ] || fail "no $metainfo"
appstreamcli validate --no-net "$metainfo" >/dev/null || fail "the installed metainfo is not valid"
grep -q "<launchable type=\"desktop-id\">$entry</launchable>" "$metainfo" ||
  fail "the metainfo does not launch $entry"
handler=$(xdg-mime query default x-scheme-handler/pivlo)
[ "$handler" = "$entry" ] || fail "xdg-mime names '$handler' as the pivlo:// handler, not $entry"
man -w pivlo >/dev/null || fail "no manual page"

# ---- the installed program ----
step "pivlo from PATH on the loopback page"
"$devserver" --port "$port" --dir "$root/devpage" --log >"$work/server.log" 2>&1 &
pids+=($!)
eventually grep -q "^serving" "$work/server.log" || fail "the page server did not start"
(cd "$HOME" && exec pivlo) >"$work/app.log" 2>&1 &
app=$!
pids+=($app)
window_id() {
  xwininfo -root -tree | sed -n -E 's/^ *(0x[0-9a-f]+) "pivlo": \(.*\) +1400x900\+.*/\1/p' | head -n1
}
has_window() { [ -n "$(window_id)" ]; }
eventually has_window || { cat "$work/app.log"; fail "no 1400x900 window titled pivlo"; }
window=$(window_id)
eventually grep -qx "GET /" "$work/server.log" || fail "the window did not load the page"
class=$(xprop -id "$window" WM_CLASS)
[ "$class" = "WM_CLASS(STRING) = \"$identifier\", \"$identifier\"" ] ||
  fail "window class $class does not match StartupWMClass=$identifier"

step "gio open pivlo://cb?code=1"
gio open 'pivlo://cb?code=1' || fail "gio open failed"
eventually grep -qx "GET /?code=1" "$work/server.log" ||
  { cat "$work/server.log" "$work/app.log"; fail "the link did not reach the page"; }
kill -0 "$app" 2>/dev/null || fail "the running instance is gone"
running_instances() {
  local n=0
  for exe in /proc/[0-9]*/exe; do
    [ "$(readlink "$exe" 2>/dev/null)" = /usr/bin/pivlo ] && n=$((n + 1))
  done
  echo "$n"
}
one_instance() { [ "$(running_instances)" = 1 ]; }
eventually one_instance || fail "$(running_instances) instances run; the link started another"
[ "$(grep -cx "GET /" "$work/server.log")" = 1 ] || fail "the page was loaded again from the start"

step "the entry's Quit action"
/usr/bin/python3 -c 'import sys; from gi.repository import Gio
Gio.DesktopAppInfo.new(sys.argv[1]).launch_action("quit", None)' "$entry" ||
  fail "GIO could not launch the Quit action"
# Ended: gone, or a zombie waiting for us.
ended() { [ ! -e "/proc/$app" ] || [ "$(awk '/^State:/ {print $2}' "/proc/$app/status")" = Z ]; }
eventually ended || fail "the Quit action did not quit the running instance"
status=0
wait "$app" || status=$?
[ "$status" = 0 ] || { cat "$work/app.log"; fail "the instance ended with status $status"; }
step "pivlo --quit without a running instance"
timeout 30 pivlo --quit || fail "pivlo --quit without a running instance failed"

# ---- purge ----
step "apt-get purge pivlo"
DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq -o DPkg::Lock::Timeout=300 pivlo \
  >"$work/purge.log" 2>&1 || { cat "$work/purge.log"; fail "apt-get purge failed"; }
installed=
if dpkg-query -W -f='${Status}' pivlo 2>/dev/null | grep -q -v "not-installed"; then
  fail "dpkg still knows pivlo: $(dpkg-query -W -f='${Status}' pivlo)"
fi
while read -r path; do
  [ -d "$path" ] && continue  # directories shared with other packages stay
  [ -e "$path" ] && fail "$path is left after purge"
done <"$work/files"
handler=$(xdg-mime query default x-scheme-handler/pivlo || true)
[ -z "$handler" ] || fail "xdg-mime still names '$handler' as the pivlo:// handler"
if grep -rqs "x-scheme-handler/pivlo" /usr/share/applications/mimeinfo.cache; then
  fail "the desktop database still lists a pivlo:// handler"
fi
/usr/bin/python3 -c '
import gi
from gi.repository import Gio
assert not Gio.AppInfo.get_all_for_type("x-scheme-handler/pivlo")' || fail "GIO still finds a pivlo:// handler"
step "passed"
