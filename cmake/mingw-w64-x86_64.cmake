# SPDX-License-Identifier: MIT
# 64-bit Windows programs from Debian's MinGW-w64 cross compiler (the POSIX thread model,
# which the C++ standard library's threads need), run under wine for ctest and test
# discovery: cmake -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake, or the preset
# `windows`.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(RECONV_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${RECONV_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${RECONV_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${RECONV_MINGW_TRIPLE}-windres)

# Libraries, headers and packages of the target only; programs of the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/${RECONV_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

find_program(RECONV_WINE NAMES wine64 wine)
if(RECONV_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${RECONV_WINE})
endif()
