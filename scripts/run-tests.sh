#!/usr/bin/env bash
# Runs every suite through ctest: C++ unit tests, web unit tests, process and end-to-end tests.
# A test runs once: one that fails on a loaded machine is a fault to fix, not to retry.
set -uo pipefail
build=${1:-build}
cd "$(dirname "$0")/.."
ctest --test-dir "$build" --output-on-failure -j "$(nproc)" --timeout 300
