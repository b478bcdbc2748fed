#!/usr/bin/env bash
# Sets up, builds and runs every test of the project:
#   1. the GCC build (warnings are errors) and its test suite;
#   2. a Clang build with AddressSanitizer and UndefinedBehaviorSanitizer (LeakSanitizer on),
#      the same test suite again, then every fuzz target for a short budget.
# ZELLPORT_SKIP_SANITIZE=1 runs only the first; ZELLPORT_FUZZ_SECONDS sets the budget.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh

jobs="$(nproc)"
BUILD_DIR="${BUILD_DIR:-build}" bash scripts/build.sh -DZELLPORT_WERROR=ON
ctest --test-dir "${BUILD_DIR:-build}" --output-on-failure -j "$jobs"

if [ "${ZELLPORT_SKIP_SANITIZE:-}" = "1" ]; then exit 0; fi

san_dir="${SAN_BUILD_DIR:-build-asan}"
BUILD_DIR="$san_dir" BUILD_TYPE=Debug bash scripts/build.sh \
  -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
  -DZELLPORT_WERROR=ON -DZELLPORT_SANITIZE=ON -DZELLPORT_FUZZ=ON
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:strict_string_checks=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
ctest --test-dir "$san_dir" --output-on-failure -j "$jobs"

if [ -x scripts/fuzz.sh ]; then
  BUILD_DIR="$san_dir" bash scripts/fuzz.sh "${ZELLPORT_FUZZ_SECONDS:-30}"
fi
