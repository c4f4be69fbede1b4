#!/usr/bin/env bash
# Assembles a folder holding the shell with the TypeScript stand-ins beside it, as the installed
# services would be: vask-daemon, vask-engine, vask-account and vask-server are small wrappers that
# exec node (so the pid the shell records is the server's own), and the command-line tool is the
# native stand-in. Used by `make run` and by the end-to-end tests that sign in.
#   standin-stage.sh STAGE_DIR SHELL_BINARY CLI_BINARY
# tools/standin must be compiled (npm run build there) before the services start.
set -euo pipefail
stage=$1
shell_binary=$2
cli_binary=$3
repo="$(cd "$(dirname "$0")/.." && pwd)"
node_bin="$(command -v node)"

mkdir -p "$stage"
cp -f "$shell_binary" "$stage/vask-desktop"
cp -f "$cli_binary" "$stage/vask"
for role in daemon engine account server; do
  cat > "$stage/vask-$role.tmp" <<WRAPPER
#!/bin/sh
exec "$node_bin" "$repo/tools/standin/dist/main.js" $role "\$@"
WRAPPER
  chmod +x "$stage/vask-$role.tmp"
  mv -f "$stage/vask-$role.tmp" "$stage/vask-$role"
done
