#!/usr/bin/env bash
# Builds the Debian package build/package/quarrion_<version>_amd64.deb: an optimised build
# with Debian's hardening flags, without tests or benchmark, stripped, its dependencies
# computed by dpkg-shlibdeps (plus libfbclient2, which the program loads at run time).
# Prints the package's path as its last line.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"

# dpkg-dev: dpkg-buildflags and dpkg-shlibdeps; file: CPack's test for executables.
bash scripts/install-deps.sh dpkg-dev file

# Debian's flags, with every hardening feature (PIE, bind now, fortified functions, stack
# protector, read-only relocations), given to CMake on every configure, not only the first.
flags() { DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get "$1"; }
cxxflags="$(flags CPPFLAGS) $(flags CXXFLAGS)"
ldflags=$(flags LDFLAGS)

build=build/package
rm -rf "$build/_CPack_Packages"
# The release configuration's own -O3 would override Debian's -O2; keep only NDEBUG from it.
# The installed program finds Qt in the system's library directories: no run path (Qt's project
# setup would give it one relative to the program).
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE=-DNDEBUG \
  -DCMAKE_CXX_FLAGS="$cxxflags" -DCMAKE_EXE_LINKER_FLAGS="$ldflags" \
  -DCMAKE_SKIP_INSTALL_RPATH=ON -DQUARRION_WERROR=ON -DQUARRION_TESTS=OFF -DQUARRION_BENCH=OFF \
  >/dev/null
cmake --build "$build" >&2
rm -f "$build"/quarrion_*.deb
(cd "$build" && cpack -G DEB >/dev/null)
deb=$(ls "$build"/quarrion_*_amd64.deb)
echo "$here/$deb"
