# Cross build for Debian s390x, big-endian (see debian-cross.cmake).
set(MRV_CROSS_TRIPLET s390x-linux-gnu)
set(MRV_CROSS_PROCESSOR s390x)
set(MRV_CROSS_QEMU s390x)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
