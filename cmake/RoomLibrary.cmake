# SPDX-License-Identifier: MIT
# A source file ending in _posix.cpp is built for POSIX hosts only, one ending in
# _windows.cpp for Windows only: a second host is one more file beside the first. A host's
# share split by concern keeps the host in its name before the concern
# (host_posix_files.cpp, host_windows_process.cpp).
function(reconv_for_this_host list_name)
  set(kept)
  foreach(source ${${list_name}})
    if(WIN32 AND source MATCHES "_posix(_[a-z0-9_]+)?\\.cpp$")
      continue()
    endif()
    if(NOT WIN32 AND source MATCHES "_windows(_[a-z0-9_]+)?\\.cpp$")
      continue()
    endif()
    list(APPEND kept ${source})
  endforeach()
  set(${list_name} ${kept} PARENT_SCOPE)
endfunction()

# One library per room, linking only the rooms it may use. The link check links the whole
# room into an empty program with nothing but those rooms: a call into any other room
# fails there at link time, so the rooms' rules are the linker's. A room's main.cpp is
# the program built on it, not part of the room.
function(reconv_room name)
  cmake_parse_arguments(ROOM "" "" "USES" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  list(FILTER sources EXCLUDE REGEX "/main\\.cpp$")
  reconv_for_this_host(sources)
  add_library(reconv_${name} STATIC ${sources})
  target_include_directories(reconv_${name} PUBLIC ${PROJECT_SOURCE_DIR})
  set(uses)
  foreach(room ${ROOM_USES})
    list(APPEND uses reconv_${room})
  endforeach()
  target_link_libraries(reconv_${name} PUBLIC ${uses})
  add_executable(reconv_${name}_link_check ${PROJECT_SOURCE_DIR}/cmake/link_check.cpp)
  target_link_libraries(reconv_${name}_link_check PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,reconv_${name}>" ${uses})
endfunction()
