#!/usr/bin/env bash
# Installs everything zellport needs to build and test on Debian 12, from Debian's packages.
# Safe to run again: apt-get skips what is already installed.
set -euo pipefail

packages=(
  build-essential g++ clang-14 libclang-rt-14-dev cmake ninja-build ccache pkg-config git
  clang-format
  libcurl4-openssl-dev libssl-dev zlib1g-dev libutf8proc-dev nlohmann-json3-dev
  libgtest-dev libgmock-dev libcpp-httplib-dev libtomlplusplus-dev
  libsqlite3-dev libpq-dev
  openssl curl dpkg-dev man-db
)

sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ "${#missing[@]}" -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -qq
  $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
