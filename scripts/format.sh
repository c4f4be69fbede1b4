#!/usr/bin/env bash
# Formats the tracked sources in place: C++ with clang-format (.clang-format), TypeScript and
# JavaScript with prettier (.prettierrc.json and .prettierignore; prettier comes with the web
# interface's packages).
set -euo pipefail
cd "$(dirname "$0")/.."
git ls-files -z -- '*.cpp' '*.hpp' '*.h' | xargs -0 -r clang-format -i --style=file
git ls-files -z -- '*.ts' '*.tsx' '*.mjs' '*.js' | xargs -0 -r web/node_modules/.bin/prettier --log-level warn --write
