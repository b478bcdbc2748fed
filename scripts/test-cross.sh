#!/usr/bin/env bash
# Cross-builds zellport for 32-bit ARM (armhf, the default) or arm64 and runs its tests under
# qemu-user:
#   bash scripts/test-cross.sh [armhf|arm64]
# Installs the cross toolchain and the target's libraries first (Debian multiarch).
set -euo pipefail
cd "$(dirname "$0")/.."
target="${1:-armhf}"
bash scripts/setup.sh --cross "$target"
build_dir="build-$target"
BUILD_DIR="$build_dir" bash scripts/build.sh \
  -DCMAKE_TOOLCHAIN_FILE="cmake/toolchains/$target.cmake" -DZELLPORT_WERROR=ON

# qemu-user emulates one process: it cannot run a target program that the process under test
# execs itself, nor a forked copy of the test binary, and it emulates signals to a process only
# approximately. These tests check exactly that process behaviour, so they run natively only:
# starting frpc directly from a unit test, death tests, signals and inherited process state,
# and the Debian package (built for the host's dpkg).
emulation_limits='^(FrpcProcessTest\.(ReportsHowTheProgramEnded|StartFailuresNameThePathAndTheReason)|ParseFlagsDeathTest\..*|InheritedStateTest\..*|OutcomeTest\.FrpcsFailureBecomesTheFailureLine|FrpcPathTest\.(ANameIsLookedUpAlongPathButPassedAsGiven|StartFailuresComeAfterTheExposingLine)|packaging\..*)$'
ctest --test-dir "$build_dir" --output-on-failure -j "$(nproc)" -E "$emulation_limits" --timeout 120
