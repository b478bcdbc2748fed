# The common part of the Debian cross toolchains (armhf.cmake, arm64.cmake), which set
# ZELLPORT_CROSS_PROCESSOR, ZELLPORT_CROSS_TRIPLET and ZELLPORT_CROSS_QEMU first.
#
# Tests run under qemu-user (Debian's qemu-user-static) through CMAKE_CROSSCOMPILING_EMULATOR,
# with the target's libraries from Debian's multiarch packages (the -L / root: the cross
# toolchain's own copy of libc may be older than the multiarch one, and mixing them crashes).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR ${ZELLPORT_CROSS_PROCESSOR})
set(CMAKE_LIBRARY_ARCHITECTURE ${ZELLPORT_CROSS_TRIPLET})
set(CMAKE_C_COMPILER ${ZELLPORT_CROSS_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${ZELLPORT_CROSS_TRIPLET}-g++)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(ENV{PKG_CONFIG_LIBDIR} "/usr/lib/${ZELLPORT_CROSS_TRIPLET}/pkgconfig:/usr/share/pkgconfig")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "")
# The registry is a server program; the target is the launcher.
set(ZELLPORT_BUILD_REGISTRY OFF CACHE BOOL "")
find_program(ZELLPORT_QEMU ${ZELLPORT_CROSS_QEMU})
if(ZELLPORT_QEMU)
  set(CMAKE_CROSSCOMPILING_EMULATOR "${ZELLPORT_QEMU};-L;/")
endif()
