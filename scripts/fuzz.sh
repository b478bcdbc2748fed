#!/usr/bin/env bash
# Runs every fuzz target of a -DZELLPORT_FUZZ=ON build for SECONDS each (default 30), starting
# from the committed seed corpus. New inputs go to a scratch corpus, never into the repository.
#   BUILD_DIR=build-asan bash scripts/fuzz.sh 600     # a longer local run
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-30}"
build_dir="${BUILD_DIR:-build-asan}"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
status=0
for bin in "$build_dir"/fuzz/fuzz_*; do
  [ -x "$bin" ] || continue
  name="$(basename "$bin")"
  seeds="fuzz/corpus/${name#fuzz_}"
  mkdir -p "$scratch/$name"
  echo "== $name: ${seconds}s"
  if ! "$bin" -max_total_time="$seconds" -rss_limit_mb=512 -malloc_limit_mb=256 -timeout=10 \
       -artifact_prefix="$scratch/$name/" -print_final_stats=0 \
       "$scratch/$name" "$seeds" > "$scratch/$name.log" 2>&1; then
    tail -n 40 "$scratch/$name.log"
    ls "$scratch/$name"/crash-* "$scratch/$name"/leak-* "$scratch/$name"/oom-* 2>/dev/null || true
    status=1
  fi
done
if [ "$status" -eq 0 ]; then echo "fuzz: every target ran its budget without a finding"; fi
exit "$status"
