#!/usr/bin/env bash
# Builds the Debian packages (orvex-common, orvex and, when the application
# server is built, orvex-server) into build/packages (or $1) and checks them
# with lintian.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${OV_BUILD_DIR:-$top/build}
out=$(realpath -m "${1:-$build/packages}")
"$top/scripts/build.sh"
rm -rf "$out"
mkdir -p "$out"
(cd "$build" && cpack -G DEB -B "$out" --config CPackConfig.cmake)
rm -rf "$out/_CPack_Packages"
ls -l "$out"/*.deb
if command -v lintian >/dev/null 2>&1; then
  # Errors fail the build; the warnings that remain are explained in docs/DECISIONS.md.
  lintian --fail-on error "$out"/*.deb
fi
