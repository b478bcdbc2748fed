# Cross build for Debian arm64: install with "bash scripts/setup.sh --cross arm64", then
#   cmake -S . -B build-arm64 -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/arm64.cmake
set(ZELLPORT_CROSS_PROCESSOR aarch64)
set(ZELLPORT_CROSS_TRIPLET aarch64-linux-gnu)
set(ZELLPORT_CROSS_QEMU qemu-aarch64-static)
include("${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake")
