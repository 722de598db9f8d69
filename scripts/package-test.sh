#!/usr/bin/env bash
# Builds the Debian package and checks it the way a user meets it: lintian shows no error; its
# desktop entry, metainfo, icons and manual page are valid; it installs with apt, with the
# dependencies it needs; /usr/bin/quarrion, started under Qt's offscreen platform, comes up with its login dialog
# "Word DB"; and the package is purged again, so that the machine is left as it was. It stops
# when the package is already installed here, rather than remove someone's installation.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"

sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
# Another package manager at work (a fresh machine's own updates): wait for its lock.
wait_lock=(-o DPkg::Lock::Timeout=600)
fail() { echo "package check: $*" >&2; exit 1; }

if dpkg-query -W -f='${Status}' quarrion 2>/dev/null | grep -q "install ok installed"; then
  fail "the quarrion package is installed on this machine; remove it first (this check installs and purges it)"
fi

bash scripts/install-deps.sh lintian appstream desktop-file-utils man-db
deb=$(bash scripts/package.sh | tail -n 1)
echo "Package: $deb"

echo "lintian:"
lintian --fail-on error "$deb" || fail "lintian reports errors"

work=$(mktemp -d /tmp/quarrion-package.XXXXXX)
installed=0
pid=
# shellcheck source=scripts/stop-program.sh
source "$here/scripts/stop-program.sh"
stop() {
  stop_program "$pid"
  pid=
}
cleanup() {
  if [ -n "$pid" ]; then stop; fi
  if [ "$installed" = 1 ]; then
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get "${wait_lock[@]}" purge -y -qq quarrion >/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

# The files of the package, from the package itself: a minimal Debian may keep dpkg from
# installing manual pages and documents (path-exclude), which says nothing about the package.
root=$work/root
dpkg-deb -x "$deb" "$root"
id=invalid.quarrion.Quarrion
desktop-file-validate "$root/usr/share/applications/$id.desktop" || fail "the desktop entry is invalid"
metainfo=$root/usr/share/metainfo/$id.metainfo.xml
appstreamcli validate --no-net "$metainfo" || fail "the metainfo is invalid"
grep -q "<launchable type=\"desktop-id\">$id.desktop</launchable>" "$metainfo" \
  || fail "the metainfo does not name the desktop entry"
for size in 32 48 64 128 256; do
  icon=$root/usr/share/icons/hicolor/${size}x${size}/apps/quarrion.png
  file "$icon" | grep -q "PNG image data, $size x $size," || fail "$icon is not a $size-pixel PNG"
done
grep -q "<svg" "$root/usr/share/icons/hicolor/scalable/apps/quarrion.svg" || fail "no scalable icon"
[ -s "$root/usr/share/doc/quarrion/copyright" ] || fail "no copyright file"
warnings=$(man --warnings -l "$root/usr/share/man/man1/quarrion.1.gz" 2>&1 >/dev/null)
[ -z "$warnings" ] || fail "the manual page has warnings: $warnings"
man -l "$root/usr/share/man/man1/quarrion.1.gz" 2>/dev/null | grep -q "scripts/run.sh" \
  || fail "the manual page does not name scripts/run.sh"

# apt reads a local package as its unprivileged user: give it a copy it may read.
chmod 755 "$work"
cp "$deb" "$work/"
name=$(basename "$deb")
installed=1
# As a user installs it (apt warns that its command line is not for scripts; it is the point).
(cd "$work" && DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt "${wait_lock[@]}" install -y -qq "./$name" >/dev/null)

depends=$(dpkg-query -W -f='${Depends}' quarrion)
echo "Depends: $depends"
for d in libfbclient2 libqt6widgets6 libqt6gui6 libqt6core6; do
  [[ ", $depends," == *", $d"[\ ,]* ]] || fail "Depends lacks $d"
done
[ -x /usr/bin/quarrion ] || fail "no /usr/bin/quarrion after the install"

# The installed program in a clean environment of its own (a throwaway home, so that Qt's and
# fontconfig's caches land there); its log of shown windows tells when the login dialog is up.
mkdir -m 700 "$work/home" "$work/run"
env -i PATH=/usr/bin:/bin HOME="$work/home" XDG_RUNTIME_DIR="$work/run" LANG=C.UTF-8 \
  QT_QPA_PLATFORM=offscreen QT_LOGGING_RULES=quarrion.window.info=true \
  /usr/bin/quarrion >"$work/out" 2>&1 &
pid=$!
for _ in $(seq 1 300); do
  grep -qx "quarrion.window: shown: Word DB" "$work/out" && break
  kill -0 "$pid" 2>/dev/null || { cat "$work/out" >&2; fail "quarrion ended before its login dialog"; }
  sleep 0.1
done
grep -qx "quarrion.window: shown: Word DB" "$work/out" || { cat "$work/out" >&2; fail "no login dialog within 30 seconds"; }
sleep 1
kill -0 "$pid" 2>/dev/null || { cat "$work/out" >&2; fail "quarrion ended with its login dialog open"; }
echo "/usr/bin/quarrion showed:"
grep "^quarrion.window:" "$work/out"
stop

DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get "${wait_lock[@]}" purge -y -qq quarrion >/dev/null
installed=0
[ ! -e /usr/bin/quarrion ] || fail "/usr/bin/quarrion is still there after the purge"
if dpkg-query -W quarrion >/dev/null 2>&1; then fail "dpkg still knows quarrion after the purge"; fi
echo "Package check passed: built, lintian-clean of errors, installed, login dialog shown, purged."
