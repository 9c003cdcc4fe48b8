#!/usr/bin/env bash
# Builds the two deliverables for the phone (arm64, iOS 15 and later) and makes
# the rootless package from them and layout/:
#
#   scripts/package.sh [BUILD_DIR] [CMAKE_OPTION...]
#
# BUILD_DIR defaults to build-ios/; the package is written there as
# com.mavrello.wendlow_<version>_iphoneos-arm64.deb, its path printed last.
# The package holds exactly the build's `package` install component (which the
# simulator installs too) plus layout/DEBIAN; everything is owned by root.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath -m "${1:-$root/build-ios}")
(($#)) && shift

# What is packaged keeps the modes the install rules give it, whatever the caller's umask.
umask 022
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
cmake -S "$root/ios" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/ios-arm64.toolchain.cmake" \
  "${launcher[@]}" "$@" >/dev/null
cmake --build "$build" -j"${WENDLOW_JOBS:-$(nproc)}"

stage="$build/package-root"
rm -rf "$stage"
cmake --install "$build" --component package --prefix "$stage" >/dev/null
cp -R "$root/layout/DEBIAN" "$stage/DEBIAN"
chmod 0755 "$stage/DEBIAN"
chmod 0644 "$stage/DEBIAN/control"

rm -f "$build"/*.deb
dpkg-deb --root-owner-group -Zxz -b "$stage" "$build" >/dev/null
ls "$build"/*.deb
