#!/usr/bin/env bash
# Builds the Debian package build-deb/ostrivel_<version>-<revision>_<arch>.deb (installed under
# /usr) and checks it with lintian; any error or warning from lintian fails the script.
#   apt install ./build-deb/ostrivel_*.deb
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh

# Debian's own compiler and linker flags (optimisation, hardening, debug information that the
# package then strips), as a Debian build of the package would use them.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
flags() { dpkg-buildflags --get "$1"; }
launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
cmake -S . -B build-deb -DCMAKE_BUILD_TYPE=None -DCMAKE_INSTALL_PREFIX=/usr -DBUILD_TESTING=OFF \
  -DCMAKE_C_FLAGS="$(flags CPPFLAGS) $(flags CFLAGS)" \
  -DCMAKE_CXX_FLAGS="$(flags CPPFLAGS) $(flags CXXFLAGS)" \
  -DCMAKE_EXE_LINKER_FLAGS="$(flags LDFLAGS)" \
  -DCMAKE_SHARED_LINKER_FLAGS="$(flags LDFLAGS)" \
  -DCMAKE_MODULE_LINKER_FLAGS="$(flags LDFLAGS)" \
  "${launcher[@]}" >/dev/null
# Everything `cmake --install` installs goes into the package, so everything is built.
cmake --build build-deb -j"$(nproc)"
rm -f build-deb/ostrivel_*.deb
(cd build-deb && cpack -G DEB)
deb=$(ls build-deb/ostrivel_*.deb)

# lintian fails (exit status 2) on any error or warning, and with another status when it cannot
# check the package at all; informational notes are printed but accepted.
if ! lintian --fail-on error,warning --info --display-info "$deb"; then
  echo "lintian did not accept $deb" >&2
  exit 1
fi
echo "$deb"
