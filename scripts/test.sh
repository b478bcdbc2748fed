#!/usr/bin/env bash
# Sets up, builds and runs every test of the project:
#   1. the GCC build (warnings are errors) and its test suite;
#   2. a Clang build with AddressSanitizer and UndefinedBehaviorSanitizer (LeakSanitizer on),
#      the same test suite again, then every fuzz target for a short budget;
#   3. the 32-bit ARM cross build (the launcher's own target) and its tests under qemu-user.
# ZELLPORT_SKIP_SANITIZE=1 skips step 2, ZELLPORT_SKIP_CROSS=1 step 3; ZELLPORT_FUZZ_SECONDS sets
# the fuzzing budget.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh

jobs="$(nproc)"

# The registry's PostgreSQL tests need a server on loopback: start the machine's cluster with a
# fresh password for this run, and stop it again at the end. Without one they skip (but not in CI).
pg_version=""
start_postgres() {
  command -v pg_ctlcluster > /dev/null || return 1
  pg_version="$(ls /etc/postgresql 2> /dev/null | sort -V | tail -n 1)"
  [ -n "$pg_version" ] || return 1
  pg_ctlcluster "$pg_version" main start 2> /dev/null || pg_ctlcluster "$pg_version" main status > /dev/null || return 1
  local as_pg=(su postgres -c)
  [ "$(id -u)" -eq 0 ] || as_pg=(sudo -u postgres sh -c)
  local password
  password="$(openssl rand -hex 16)"
  "${as_pg[@]}" "psql -qc \"ALTER USER postgres PASSWORD '$password'\"" > /dev/null || return 1
  "${as_pg[@]}" "createdb zellport_test" 2> /dev/null || true
  export ZELLPORT_TEST_PG_URL="postgresql://postgres:$password@127.0.0.1/zellport_test"
}
stop_postgres() { [ -z "$pg_version" ] || pg_ctlcluster "$pg_version" main stop 2> /dev/null || true; }
pg_started=false
for attempt in 1 2 3; do
  if start_postgres; then pg_started=true; break; fi
  sleep 2
done
if $pg_started; then
  trap stop_postgres EXIT
elif [ "${CI:-}" = "true" ]; then
  echo "test.sh: cannot start PostgreSQL for the registry tests" >&2
  exit 1
else
  echo "test.sh: no PostgreSQL server; the registry's PostgreSQL tests will skip" >&2
fi
BUILD_DIR="${BUILD_DIR:-build}" bash scripts/build.sh -DZELLPORT_WERROR=ON
ctest --test-dir "${BUILD_DIR:-build}" --output-on-failure -j "$jobs"

if [ "${ZELLPORT_SKIP_SANITIZE:-}" != "1" ]; then
san_dir="${SAN_BUILD_DIR:-build-asan}"
BUILD_DIR="$san_dir" BUILD_TYPE=Debug bash scripts/build.sh \
  -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
  -DZELLPORT_WERROR=ON -DZELLPORT_SANITIZE=ON -DZELLPORT_FUZZ=ON
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:strict_string_checks=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
ctest --test-dir "$san_dir" --output-on-failure -j "$jobs"

BUILD_DIR="$san_dir" bash scripts/fuzz.sh "${ZELLPORT_FUZZ_SECONDS:-30}"
fi

if [ "${ZELLPORT_SKIP_CROSS:-}" != "1" ]; then
  bash scripts/test-cross.sh armhf
fi
