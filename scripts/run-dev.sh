#!/usr/bin/env bash
# Starts the shell as a newcomer would see it working: the development environment with the
# stand-in services installed beside the shell, a data root and application folders under the
# build folder, a virtual display and a session bus when there are none.
set -euo pipefail
build=${1:-build}
cd "$(dirname "$0")/.."
root="$(pwd)/$build/run"
mkdir -p "$root/home" "$root/data" "$root/config" "$root/cache"
export VASK_DESKTOP_ENV="${VASK_DESKTOP_ENV:-dev}"
export VASK_HOME="${VASK_HOME:-$root/home/.tond}"
export XDG_DATA_HOME="$root/data" XDG_CONFIG_HOME="$root/config" XDG_CACHE_HOME="$root/cache"
# The stage folder holds the shell with the stand-in services installed beside it.
cmd=("$(pwd)/$build/stage/vask-desktop" "$@")
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "run-dev: no display; starting a virtual one (xvfb-run)" >&2
  cmd=(xvfb-run -a -s "-screen 0 1600x1000x24" "${cmd[@]}")
fi
if [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ] && [ ! -S "${XDG_RUNTIME_DIR:-/nonexistent}/bus" ]; then
  cmd=(dbus-run-session -- "${cmd[@]}")
fi
exec "${cmd[@]}"
