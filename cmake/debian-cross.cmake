# SPDX-License-Identifier: MIT
# Shared by the cross toolchain files: Debian's cross compiler for RECONV_CROSS_TRIPLE
# (g++-<arch>-linux-gnu), its libraries under /usr/<triple>, and qemu-user to run what
# it builds, so that ctest and test discovery work without binfmt.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR ${RECONV_CROSS_PROCESSOR})

set(CMAKE_C_COMPILER ${RECONV_CROSS_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${RECONV_CROSS_TRIPLE}-g++)

# Libraries, headers and packages of the target only; programs of the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/${RECONV_CROSS_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# A build whose programs name the sysroot's loader and libraries themselves gives its own
# emulator, without -L (tools/cross_check.sh).
if(NOT DEFINED CMAKE_CROSSCOMPILING_EMULATOR)
  set(CMAKE_CROSSCOMPILING_EMULATOR qemu-${RECONV_CROSS_QEMU} -L /usr/${RECONV_CROSS_TRIPLE})
endif()
