#!/usr/bin/env bash
# Sets up, builds and runs every test of the project.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
CI_FLAGS=()
if [ "${CI:-}" = "true" ]; then CI_FLAGS+=(-DZELLPORT_WERROR=ON); fi
BUILD_DIR="${BUILD_DIR:-build}" bash scripts/build.sh "${CI_FLAGS[@]}"
ctest --test-dir "${BUILD_DIR:-build}" --output-on-failure -j "$(nproc)"
