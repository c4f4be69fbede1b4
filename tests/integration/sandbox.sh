#!/usr/bin/env bash
# Runs a test command the way the shell meets a desktop: its own network namespace (setup clears
# listeners off the fixed service ports, so tests must not share them), a virtual X display and a
# private session bus.
set -euo pipefail
if [ -z "${VASK_IN_NETNS:-}" ]; then
  export VASK_IN_NETNS=1
  if [ "$(id -u)" -eq 0 ]; then exec unshare -n "$0" "$@"; else exec unshare -rn "$0" "$@"; fi
fi
ip link set lo up
exec xvfb-run -a -s "-screen 0 1600x1000x24 -nolisten tcp" dbus-run-session -- "$@"
