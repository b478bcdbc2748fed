#!/usr/bin/env bash
# Installs everything zellport needs to build and test on Debian 12, from Debian's packages.
# Safe to run again: apt-get skips what is already installed.
#   bash scripts/setup.sh                 # build and test dependencies for this machine
#   bash scripts/setup.sh --cross armhf   # also the 32-bit ARM (or arm64) cross toolchain, the
#                                         # target's libraries and qemu-user to run its tests
set -euo pipefail

cross=""
if [ "${1:-}" = "--cross" ]; then
  cross="${2:?usage: setup.sh [--cross armhf|arm64]}"
  case "$cross" in armhf|arm64) ;; *) echo "setup.sh: unknown cross target $cross" >&2; exit 2 ;; esac
fi

packages=(
  build-essential g++ clang-14 libclang-rt-14-dev cmake ninja-build ccache pkg-config git
  clang-format
  libcurl4-openssl-dev libssl-dev zlib1g-dev libutf8proc-dev nlohmann-json3-dev
  libgtest-dev libgmock-dev libcpp-httplib-dev libtomlplusplus-dev
  libsqlite3-dev libpq-dev postgresql
  openssl curl dpkg-dev man-db
)

sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi

if [ -n "$cross" ]; then
  packages+=(crossbuild-essential-"$cross" qemu-user-static)
  for p in libcurl4-openssl-dev libssl-dev zlib1g-dev libutf8proc-dev libgtest-dev libgmock-dev \
           libcpp-httplib-dev libtomlplusplus-dev; do
    packages+=("$p:$cross")
  done
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ "${#missing[@]}" -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  if [ -n "$cross" ] && ! dpkg --print-foreign-architectures | grep -qx "$cross"; then
    $sudo dpkg --add-architecture "$cross"
  fi
  $sudo apt-get update -qq
  $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
