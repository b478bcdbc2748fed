# Cross build for Debian armhf (32-bit ARM, hard float): install with
# "bash scripts/setup.sh --cross armhf", then
#   cmake -S . -B build-armhf -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/armhf.cmake
set(ZELLPORT_CROSS_PROCESSOR arm)
set(ZELLPORT_CROSS_TRIPLET arm-linux-gnueabihf)
set(ZELLPORT_CROSS_QEMU qemu-arm-static)
include("${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake")
