# Cross build for Debian armhf: install with "bash scripts/setup.sh --cross armhf", then
#   cmake -S . -B build-armhf -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/armhf.cmake
# Tests run under qemu-user (Debian's qemu-user-static) through CMAKE_CROSSCOMPILING_EMULATOR,
# with the target's libraries from Debian's multiarch packages (the -L / root: the cross
# toolchain's own copy of libc may be older than the multiarch one, and mixing them crashes).
set(CMAKE_SYSTEM_NAME Linux)
# The registry is a server program; the target is the launcher.
set(ZELLPORT_BUILD_REGISTRY OFF CACHE BOOL "")
set(CMAKE_SYSTEM_PROCESSOR arm)
set(CMAKE_LIBRARY_ARCHITECTURE arm-linux-gnueabihf)
set(CMAKE_C_COMPILER arm-linux-gnueabihf-gcc)
set(CMAKE_CXX_COMPILER arm-linux-gnueabihf-g++)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(ENV{PKG_CONFIG_LIBDIR} "/usr/lib/arm-linux-gnueabihf/pkgconfig:/usr/share/pkgconfig")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "")
find_program(ZELLPORT_QEMU qemu-arm-static)
if(ZELLPORT_QEMU)
  set(CMAKE_CROSSCOMPILING_EMULATOR "${ZELLPORT_QEMU};-L;/")
endif()
