#!/usr/bin/env bash
# Runs every suite through ctest: C++ unit tests, web unit tests, process and end-to-end tests.
set -uo pipefail
build=${1:-build}
cd "$(dirname "$0")/.."
# Tests that drive real windows through WebDriver are timing-sensitive on a loaded machine; a test
# that fails is run again (up to twice more), and every failure still prints its output.
ctest --test-dir "$build" --output-on-failure -j "$(nproc)" --timeout 300 --repeat until-pass:3
