#!/usr/bin/env bash
# Runs a command on the current X display with openbox managing the windows, so minimize,
# maximize and moves behave as on a desktop.
set -euo pipefail
openbox --sm-disable >/dev/null 2>&1 &
wm=$!
trap 'kill "$wm" 2>/dev/null || true' EXIT
# Wait until openbox manages the screen (it then names itself on the root window); a minute is
# only there for an openbox that never comes up.
for _ in $(seq 1 600); do
  xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" && break
  sleep 0.1
done
xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" || { echo "openbox did not start" >&2; exit 1; }
"$@"
