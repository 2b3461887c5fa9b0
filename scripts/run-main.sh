#!/usr/bin/env bash
# Installs what is needed, builds, and starts the viewer on the sample report
# (IdMorph while the viewer is not built). Without a display it runs under xvfb-run.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/install-deps.sh"
"$top/scripts/build.sh"
build=${OV_BUILD_DIR:-$top/build}
if [ -x "$build/bin/QVXView" ]; then
  cmd=("$build/bin/QVXView" "$top/viewer/samples/Sample.QVX")
else
  cmd=("$build/bin/IdMorph")
fi
if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  exec xvfb-run -a "${cmd[@]}" "$@"
fi
exec "${cmd[@]}" "$@"
