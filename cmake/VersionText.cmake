# SPDX-License-Identifier: MIT
# Writes the header that gives the programs their --version text (cmake -P, at every build):
#
#   1.0.0                                          the release: its tag v1.0.0, nothing changed
#   1.0.0 (not a release: commit 0123456789ab)     any other commit
#   1.0.0 (not a release: commit 0123456789ab, modified)   a git tree with changes
#   1.0.0 (not a release: commit unknown)          no git and no commit filled in by git archive
#
# Input: SOURCE_DIR, VERSION (the project's), GIT (the git program, may be empty), OUTPUT.
# The header is rewritten only when the text changes, so that a build compiles again only
# what shows it.

set(commit "")
set(tagged FALSE)
set(modified FALSE)
string(REPLACE "." "\\." version_pattern "${VERSION}")

# A git tree: only when SOURCE_DIR is its top, never a repository that merely holds an
# unpacked source archive somewhere below it.
if(GIT)
  execute_process(COMMAND "${GIT}" -C "${SOURCE_DIR}" rev-parse --show-toplevel
    OUTPUT_VARIABLE top RESULT_VARIABLE failed OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  if(NOT failed)
    file(REAL_PATH "${top}" top)
    file(REAL_PATH "${SOURCE_DIR}" source)
    if(top STREQUAL source)
      execute_process(COMMAND "${GIT}" -C "${SOURCE_DIR}" rev-parse --short=12 HEAD
        OUTPUT_VARIABLE commit OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
      execute_process(COMMAND "${GIT}" -C "${SOURCE_DIR}" tag --points-at HEAD
        OUTPUT_VARIABLE tags ERROR_QUIET)
      if(tags MATCHES "(^|\n)v${version_pattern}(\n|$)")
        set(tagged TRUE)
      endif()
      # No optional locks: a build must never hold up the developer's own git commands.
      execute_process(COMMAND "${GIT}" --no-optional-locks -C "${SOURCE_DIR}" status --porcelain
        OUTPUT_VARIABLE changes ERROR_QUIET)
      if(NOT changes STREQUAL "")
        set(modified TRUE)
      endif()
    endif()
  endif()
endif()

# A source archive made by git archive: the commit and its names are filled in there.
if(commit STREQUAL "" AND EXISTS "${SOURCE_DIR}/cmake/source-commit.txt")
  file(STRINGS "${SOURCE_DIR}/cmake/source-commit.txt" lines)
  foreach(line IN LISTS lines)
    if(line MATCHES "^commit ([0-9a-f]+)$")
      string(SUBSTRING "${CMAKE_MATCH_1}" 0 12 commit)
    elseif(line MATCHES "^refs (.*)$")
      if(CMAKE_MATCH_1 MATCHES "(^|, )tag: v${version_pattern}(,|$)")
        set(tagged TRUE)
      endif()
    endif()
  endforeach()
endif()

if(tagged AND NOT modified AND NOT commit STREQUAL "")
  set(text "${VERSION}")
elseif(commit STREQUAL "")
  set(text "${VERSION} (not a release: commit unknown)")
elseif(modified)
  set(text "${VERSION} (not a release: commit ${commit}, modified)")
else()
  set(text "${VERSION} (not a release: commit ${commit})")
endif()

set(header "// Written by the build: the version and, for anything but the release, the commit.
#pragma once
#define RECONV_VERSION \"${text}\"
")
file(WRITE "${OUTPUT}.new" "${header}")
file(COPY_FILE "${OUTPUT}.new" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.new")
