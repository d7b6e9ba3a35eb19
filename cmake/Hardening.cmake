# SPDX-License-Identifier: MIT
# The hardening every program that leaves the project is built with: stack protector,
# stack-clash and (on x86) control-flow protection, fortified libc calls,
# position-independent programs (static-PIE for the static ones), relocations read-only
# after start-up with every symbol bound at once. The sanitizer and fuzz builds turn it off (RECONV_HARDENING=OFF): their run-times
# replace the same calls.
#
# Flags the distribution's build already gives (dpkg-buildflags, rpm's optflags) are kept
# as they are and not given twice.

option(RECONV_HARDENING "Build hardened programs" ON)
option(RECONV_STATIC "Link the programs fully static (static-PIE where the toolchain can)" OFF)

include(CheckLinkerFlag)

if(RECONV_STATIC)
  # A static-PIE program needs glibc's self-relocating start files; where they are missing
  # the programs are static at a fixed address.
  set(CMAKE_REQUIRED_FLAGS -fPIE)
  check_linker_flag(CXX -static-pie RECONV_HAVE_STATIC_PIE)
  unset(CMAKE_REQUIRED_FLAGS)
  if(RECONV_HAVE_STATIC_PIE AND RECONV_HARDENING)
    set(CMAKE_POSITION_INDEPENDENT_CODE ON)
    add_link_options(-static-pie)
  else()
    add_link_options(-static)
  endif()
endif()

# glibc fortifies only optimised code, and warns in any other.
set(RECONV_FORTIFY $<$<NOT:$<CONFIG:Debug>>:-D_FORTIFY_SOURCE=2>)

if(RECONV_HARDENING AND NOT MSVC)
  set(flags_given "${CMAKE_CXX_FLAGS} $ENV{CPPFLAGS}")
  if(WIN32)
    # Windows' own: addresses chosen at random, data never executed.
    add_link_options(-Wl,--dynamicbase -Wl,--nxcompat -Wl,--high-entropy-va)
  else()
    if(NOT RECONV_STATIC)
      set(CMAKE_POSITION_INDEPENDENT_CODE ON)
      add_link_options(-pie)
    endif()
    if(NOT flags_given MATCHES "-fstack-protector")
      add_compile_options(-fstack-protector-strong)
    endif()
    if(NOT flags_given MATCHES "-fstack-clash-protection")
      add_compile_options(-fstack-clash-protection)
    endif()
    # Control-flow protection where the processor has it (x86's CET).
    if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|i.86)$" AND NOT flags_given MATCHES "-fcf-protection")
      add_compile_options(-fcf-protection)
    endif()
    if(NOT flags_given MATCHES "_FORTIFY_SOURCE")
      add_compile_options(${RECONV_FORTIFY})
    endif()
    add_link_options(-Wl,-z,relro -Wl,-z,now)
  endif()
endif()

# reconv_release_program(TARGET): a release program carries no .comment section (the
# compilers' names and versions, nothing the program needs).
function(reconv_release_program target)
  if(RECONV_RELEASE_BUILD AND CMAKE_OBJCOPY AND NOT WIN32)
    add_custom_command(TARGET ${target} POST_BUILD
      COMMAND ${CMAKE_OBJCOPY} --remove-section=.comment $<TARGET_FILE:${target}>
      VERBATIM)
  endif()
endfunction()

# reconv_unfortified(): the code of this directory calls libc unfortified. The tests do:
# they leave the project in no release, and their set-ups ignore some results on purpose,
# which fortified libc headers warn about. A distribution's flags that fortify every file
# (dpkg-buildflags' CPPFLAGS, when the package's build compiles the tests) are undone here.
function(reconv_unfortified)
  get_directory_property(options COMPILE_OPTIONS)
  list(REMOVE_ITEM options ${RECONV_FORTIFY})
  if(NOT MSVC AND "${CMAKE_CXX_FLAGS} $ENV{CPPFLAGS}" MATCHES "_FORTIFY_SOURCE")
    list(APPEND options -U_FORTIFY_SOURCE)
  endif()
  set_directory_properties(PROPERTIES COMPILE_OPTIONS "${options}")
endfunction()
