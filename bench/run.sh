#!/usr/bin/env bash
# make bench: start-up, memory and IPC figures of the shell against baselines measured in the same
# run, inside the test sandbox (own network namespace, virtual display, private session bus); then
# the event streams' parsing figures and the session store's figures against their floors (plain
# Node, no sandbox needed).
# Builds nothing: `make bench` has built the shell and the baseline program already.
# VASK_BENCH_STARTUPS sets the number of start-ups of each program (default 5).
set -euo pipefail
build=${1:-build}
root=$(cd "$(dirname "$0")/.." && pwd)
case "$build" in /*) ;; *) build="$root/$build" ;; esac
for exe in "$build/vask-desktop" "$build/bench/baseline_webview"; do
  [ -x "$exe" ] || { echo "bench: $exe is missing; build first (make bench builds it)" >&2; exit 1; }
done
[ -d "$root/tests/e2e/node_modules/webdriver" ] || { echo "bench: tests/e2e has no node_modules; run make deps" >&2; exit 1; }

log="$build/bench/bench.log"
report="$build/bench/report.txt"
rm -f "$report"
echo "bench: measuring (about a minute; the programs' own output goes to $log)"
cd "$root"
if "$root/tests/integration/sandbox.sh" node "$root/bench/bench.mjs" "$build" "$report" >"$log" 2>&1; then
  cat "$report"
else
  status=$?
  echo "bench failed; the end of $log:" >&2
  tail -n 40 "$log" >&2
  exit "$status"
fi

# The event-stream and session store figures need only Node and the interface's own packages (its Vite).
[ -d "$root/web/node_modules/vite" ] || { echo "bench: web has no node_modules; run make deps" >&2; exit 1; }
echo
node "$root/bench/events/run.mjs" "$report"
echo
node "$root/bench/sessions/run.mjs" "$report"
echo
node "$root/bench/transcript/run.mjs" "$report"
echo
# The transcript page's figures run the stand-in engine, compiled here when it is not yet.
[ -f "$root/tools/standin/dist/main.js" ] || (cd "$root/tools/standin" && npm run --silent build)
node "$root/bench/transcript-page/run.mjs" "$report"
