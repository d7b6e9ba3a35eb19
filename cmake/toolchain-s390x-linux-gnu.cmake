# SPDX-License-Identifier: MIT
# IBM Z, big-endian: cmake -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-s390x-linux-gnu.cmake
set(RECONV_CROSS_TRIPLE s390x-linux-gnu)
set(RECONV_CROSS_PROCESSOR s390x)
set(RECONV_CROSS_QEMU s390x)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
