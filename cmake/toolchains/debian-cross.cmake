# A cross build for another Debian architecture with Debian's cross
# compilers (g++-TRIPLET), against a root of the target's unpacked packages
# (scripts/cross.sh makes it): the target's OpenSSL, GoogleTest and PHP
# headers, its libraries, its PHP CLI. The compilers keep their own C
# library and C++ runtime; everything else comes from the root. Programs
# built here run under QEMU's user-mode emulator with that root as the
# guest's file system, and the tests start their children through the same
# prefix (MRV_EMULATOR, set by the test registration).
#
# Included by the per-architecture files beside it, which set
# MRV_CROSS_TRIPLET (GNU triplet, also Debian's multiarch folder),
# MRV_CROSS_PROCESSOR and MRV_CROSS_QEMU (the emulator's architecture).
# MRV_TARGET_ROOT (cache variable or environment) names the root.

if(NOT MRV_TARGET_ROOT AND DEFINED ENV{MRV_TARGET_ROOT})
  set(MRV_TARGET_ROOT "$ENV{MRV_TARGET_ROOT}")
endif()
if(NOT MRV_TARGET_ROOT OR NOT IS_DIRECTORY "${MRV_TARGET_ROOT}/usr/include")
  message(FATAL_ERROR "cross build for ${MRV_CROSS_TRIPLET}: MRV_TARGET_ROOT "
    "must name a root of the target's unpacked packages (scripts/cross.sh "
    "makes one); got '${MRV_TARGET_ROOT}'")
endif()
set(MRV_TARGET_ROOT "${MRV_TARGET_ROOT}" CACHE PATH
  "Root of the target's unpacked Debian packages")
# try_compile projects read this file again: hand them the root.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES MRV_TARGET_ROOT
  MRV_CROSS_TRIPLET MRV_CROSS_PROCESSOR MRV_CROSS_QEMU)

set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR ${MRV_CROSS_PROCESSOR})
set(CMAKE_C_COMPILER ${MRV_CROSS_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${MRV_CROSS_TRIPLET}-g++)
set(CMAKE_LIBRARY_ARCHITECTURE ${MRV_CROSS_TRIPLET})

# Headers, libraries and CMake packages from the root only; programs (the
# build's own tools) from the host.
set(CMAKE_FIND_ROOT_PATH "${MRV_TARGET_ROOT}")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(ENV{PKG_CONFIG_LIBDIR}
  "${MRV_TARGET_ROOT}/usr/lib/${MRV_CROSS_TRIPLET}/pkgconfig:${MRV_TARGET_ROOT}/usr/share/pkgconfig")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "${MRV_TARGET_ROOT}")

# The root's multiarch headers (OpenSSL's configuration.h) and libraries,
# and the libraries those depend on when linking.
set(mrv_root_lib "${MRV_TARGET_ROOT}/usr/lib/${MRV_CROSS_TRIPLET}")
set(CMAKE_C_FLAGS_INIT "-isystem ${MRV_TARGET_ROOT}/usr/include/${MRV_CROSS_TRIPLET}")
set(CMAKE_CXX_FLAGS_INIT "${CMAKE_C_FLAGS_INIT}")
foreach(kind EXE SHARED MODULE)
  set(CMAKE_${kind}_LINKER_FLAGS_INIT
    "-L${mrv_root_lib} -Wl,-rpath-link,${mrv_root_lib}:${MRV_TARGET_ROOT}/lib/${MRV_CROSS_TRIPLET}")
endforeach()

# Programs of the target run as `qemu-ARCH-static -L ROOT PROGRAM`: the
# guest's loader and libraries are the root's.
find_program(MRV_QEMU qemu-${MRV_CROSS_QEMU}-static REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR "${MRV_QEMU};-L;${MRV_TARGET_ROOT}")
