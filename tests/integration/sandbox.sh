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
# Every run of the shell gets a fresh HOME, so the media framework would rebuild its plugin registry
# each time in a helper process that outlives a shell killed by the test. One registry shared by
# the tests, scanned inside the web process, keeps both from happening.
export GST_REGISTRY_1_0="${TMPDIR:-/tmp}/vask-tests-gst-registry-$(id -u).bin"
export GST_REGISTRY_FORK=no
# The X server keeps running when its last client leaves (-noreset): otherwise it resets then, and
# a client connecting meanwhile (a window manager starting as a probe disconnects) is refused.
exec xvfb-run -a -s "-screen 0 1600x1000x24 -nolisten tcp -noreset" dbus-run-session -- "$@"
