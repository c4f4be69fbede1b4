#!/usr/bin/env bash
# Formats sources in place: C++ with clang-format (.clang-format), TypeScript and JavaScript with
# prettier (.prettierrc.json and .prettierignore; prettier comes with the web interface's
# packages). With file arguments only those files are formatted; without, every tracked source.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
prettier="$root/web/node_modules/.bin/prettier"
if [ $# -gt 0 ]; then
  cpp=() web=()
  for file in "$@"; do
    case "$file" in
      *.cpp | *.hpp | *.h) cpp+=("$file") ;;
      *.ts | *.tsx | *.mjs | *.js) web+=("$file") ;;
    esac
  done
  [ ${#cpp[@]} -eq 0 ] || clang-format -i --style=file "${cpp[@]}"
  [ ${#web[@]} -eq 0 ] || "$prettier" --log-level warn --write "${web[@]}"
  exit 0
fi
cd "$root"
git ls-files -z -- '*.cpp' '*.hpp' '*.h' | xargs -0 -r clang-format -i --style=file
git ls-files -z -- '*.ts' '*.tsx' '*.mjs' '*.js' | xargs -0 -r "$prettier" --log-level warn --write
