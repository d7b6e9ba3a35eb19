# SPDX-License-Identifier: MIT
# 64-bit Arm, little-endian: cmake -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-aarch64-linux-gnu.cmake
set(RECONV_CROSS_TRIPLE aarch64-linux-gnu)
set(RECONV_CROSS_PROCESSOR aarch64)
set(RECONV_CROSS_QEMU aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
