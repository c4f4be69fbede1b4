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

# The stand-ins: compiled once per start (quick), then installed as small wrappers that exec node,
# so the pid the shell records is the server's own.
(cd tools/standin && npm run --silent build)
node_bin="$(command -v node)"
mkdir -p "$stage"
cp -f "$repo/$build/vask-desktop" "$stage/vask-desktop"
# The command-line tool the shell installs under the data root: the native stand-in does.
cp -f "$repo/$build/stage/vask" "$stage/vask"
for role in daemon engine account server; do
  cat > "$stage/vask-$role.tmp" <<WRAPPER
#!/bin/sh
exec "$node_bin" "$repo/tools/standin/dist/main.js" $role "\$@"
WRAPPER
  chmod +x "$stage/vask-$role.tmp"
  mv -f "$stage/vask-$role.tmp" "$stage/vask-$role"
done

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
