#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing Quarrion need, when any is
# missing (with sudo when not root).
set -euo pipefail

packages=(
  g++ clang cmake ninja-build pkg-config
  qt6-base-dev libgl-dev
  firebird3.0-server firebird3.0-utils firebird-dev libfbclient2
  libgtest-dev libsqlite3-dev libicu-dev locales
  xvfb libxcb1-dev
)
packages+=("$@")

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
echo "Installing: ${missing[*]}"
# A fresh machine may run its own package updates at first (apt-daily): wait for their lock
# rather than fail at once.
wait_lock=(-o DPkg::Lock::Timeout=600)
"${sudo[@]}" apt-get "${wait_lock[@]}" update -qq
# The server package tries to start a service, which this setup does not use.
DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get "${wait_lock[@]}" install -y -qq "${missing[@]}" >/dev/null
