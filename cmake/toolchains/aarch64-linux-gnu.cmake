# Cross build for Debian arm64 (see debian-cross.cmake).
set(MRV_CROSS_TRIPLET aarch64-linux-gnu)
set(MRV_CROSS_PROCESSOR aarch64)
set(MRV_CROSS_QEMU aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
