# The portable build's settings, included from the top-level CMakeLists.txt
# when MRV_PORTABLE is on: the PHP 5.3 module, the library and the key tool
# for x86_64 Linux hosts with glibc 2.12 or later, each with the library,
# OpenSSL's libcrypto and the C/C++ runtime linked in and hidden.
# scripts/portable.sh configures it with toolchain.cmake and MRV_OPENSSL_ROOT
# (the folder portable/openssl.sh prints).
#
# MRV_TEST builds what the legacy-host test of portable/check.sh runs:
# the stand-in engine with its CLI front mrv53 and probe module, and the
# suites of the module, the engine and the key tool, built the same way and
# pointed at the unpacked tarball.
if(NOT CMAKE_CXX_COMPILER MATCHES "/zig-c\\+\\+$")
  message(FATAL_ERROR "MRV_PORTABLE needs portable/toolchain.cmake (scripts/portable.sh)")
endif()
set(MRV_OPENSSL_ROOT "" CACHE PATH "Static OpenSSL built by portable/openssl.sh (its series: portable/openssl.lock)")
if(NOT EXISTS ${MRV_OPENSSL_ROOT}/lib/libcrypto.a)
  message(FATAL_ERROR "MRV_OPENSSL_ROOT must name portable/openssl.sh's output")
endif()
mrv_check_openssl_headers(${MRV_OPENSSL_ROOT}/include)
# Where the suites find the unpacked tree and their own files, inside the
# test root.
set(MRV_CHECK_TREE /opt/morvane CACHE PATH "Where the checks find the unpacked tree")
set(MRV_CHECK_BIN /opt/morvane-checks CACHE PATH "Where the checks find their own files")

# What the portable build makes; the rest is the ordinary build's.
option(MRV_TEST "Build the legacy-host suites" OFF)
set(MRV_PHP53 ON)
set(MRV_TOOLS ON)
set(MRV_PHP8 OFF)
set(MRV_INSTALL OFF)
set(MRV_BENCH OFF)
set(MRV_FUZZ OFF)
set(MRV_SANITIZE OFF)
set(MRV_SANITIZE_THREAD OFF)

include(CheckPIESupported)
check_pie_supported()
add_compile_options(-O2 -fvisibility=hidden -fvisibility-inlines-hidden
  -ffunction-sections -fdata-sections)
# Stripped, unused sections dropped, no writable-executable stack, no run
# path; everything bundled (libcrypto, libc++, libc++abi, libunwind) stays
# out of the dynamic symbol table.
add_link_options(-s -Wl,--gc-sections -Wl,-z,noexecstack -Wl,--build-id=sha1
  -Wl,--exclude-libs,ALL)
set(CMAKE_SKIP_RPATH ON)
# The files the scripts pick up, at the top of the build folder (the 5.3
# module in php53/).
set(CMAKE_LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})

# OpenSSL::Crypto is the static libcrypto, for everything that links it
# (the shipped files and the suites alike). Each of them also compiles
# openssl_no_config.c, so that its copy of libcrypto never reads a
# configuration file.
add_library(OpenSSL::Crypto STATIC IMPORTED)
set_target_properties(OpenSSL::Crypto PROPERTIES
  IMPORTED_LOCATION ${MRV_OPENSSL_ROOT}/lib/libcrypto.a
  INTERFACE_INCLUDE_DIRECTORIES ${MRV_OPENSSL_ROOT}/include
  INTERFACE_LINK_LIBRARIES "pthread;dl"
  INTERFACE_SOURCES ${CMAKE_CURRENT_LIST_DIR}/openssl_no_config.c)

if(MRV_TEST)
  # GoogleTest from Debian's googletest source package: Debian's libgtest is
  # built for libstdc++.
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
endif()
