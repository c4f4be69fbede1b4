#!/usr/bin/env bash
# Starts the shell as a newcomer would see it working: the development environment with the
# TypeScript stand-ins of the daemon, engine, account service and server installed beside the shell,
# a data root and application folders under the build folder, a virtual display and a session bus
# when there are none.
set -euo pipefail
build=${1:-build}
shift || true
cd "$(dirname "$0")/.."
repo="$(pwd)"
root="$repo/$build/run"
stage="$repo/$build/run-stage"

# The stand-ins: compiled once per start (quick), then installed beside the shell.
(cd tools/standin && npm run --silent build)
bash scripts/standin-stage.sh "$stage" "$repo/$build/vask-desktop" "$repo/$build/stage/vask"

# Signing in opens the daemon's login page in a browser (through xdg-open), and opening it approves
# the login. Where no browser can start (none installed, or running as root, which browsers refuse),
# an xdg-open that fetches the stand-in's login page itself goes first on the shell's PATH.
has_browser() {
  [ "$(id -u)" != 0 ] || return 1
  [ -n "${BROWSER:-}" ] && return 0
  for b in x-www-browser sensible-browser firefox firefox-esr chromium chromium-browser google-chrome; do
    command -v "$b" >/dev/null && return 0
  done
  return 1
}
if ! has_browser; then
  echo "run-dev: no usable web browser; signing in approves the stand-in's login page without one" >&2
  export PATH="$repo/scripts/dev-bin:$PATH"
fi

mkdir -p "$root/home" "$root/data" "$root/config" "$root/cache"
export VASK_DESKTOP_ENV="${VASK_DESKTOP_ENV:-dev}"
export VASK_HOME="${VASK_HOME:-$root/home/.tond}"
export XDG_DATA_HOME="$root/data" XDG_CONFIG_HOME="$root/config" XDG_CACHE_HOME="$root/cache"
cmd=("$stage/vask-desktop" "$@")
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "run-dev: no display; starting a virtual one (xvfb-run)" >&2
  cmd=(xvfb-run -a -s "-screen 0 1600x1000x24" "${cmd[@]}")
fi
if [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ] && [ ! -S "${XDG_RUNTIME_DIR:-/nonexistent}/bus" ]; then
  cmd=(dbus-run-session -- "${cmd[@]}")
fi
exec "${cmd[@]}"
