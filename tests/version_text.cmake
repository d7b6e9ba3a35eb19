# SPDX-License-Identifier: MIT
# The --version text in every kind of source tree: a git tree at the release tag, at another
# commit, with changes; a source archive from git archive, of the tag or not; a tree with
# neither; an archive unpacked inside some other git repository.
# cmake -DSCRIPT=cmake/VersionText.cmake -DSOURCE_COMMIT=cmake/source-commit.txt -DGIT=git -DWORK=dir -P this
set(version 4.2.0)
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")
# Nobody's git settings (signing, hooks, templates) take part.
set(ENV{GIT_CONFIG_GLOBAL} /dev/null)
set(ENV{GIT_CONFIG_NOSYSTEM} 1)

# source-commit.txt as git keeps it, with its fields to fill in: the copy in a source
# archive (a package's build runs this test there) has them filled in already.
file(READ "${SOURCE_COMMIT}" template)
string(REGEX REPLACE "(^|\n)commit [^\n]*" "\\1commit $Format:%H$" template "${template}")
string(REGEX REPLACE "(^|\n)refs [^\n]*" "\\1refs $Format:%D$" template "${template}")

function(expect_text tree expected)
  execute_process(COMMAND "${CMAKE_COMMAND}" -DSOURCE_DIR=${tree} -DVERSION=${version} -DGIT=${GIT}
                          -DOUTPUT=${WORK}/reconv_version.hpp -P "${SCRIPT}" RESULT_VARIABLE failed)
  file(READ "${WORK}/reconv_version.hpp" header)
  set(text "")
  if(header MATCHES "#define RECONV_VERSION \"([^\"]*)\"")
    set(text "${CMAKE_MATCH_1}")
  endif()
  if(failed OR NOT text MATCHES "^${expected}$")
    message(SEND_ERROR "${tree}: expected '${expected}', the header says:\n${header}")
  else()
    message(STATUS "${tree}: ${text}")
  endif()
endfunction()

# A tree as git archive leaves it: source-commit.txt with the commit and names filled in.
function(archive_tree tree commit refs)
  file(MAKE_DIRECTORY "${tree}/cmake")
  set(text "${template}")
  string(REPLACE "$Format:%H$" "${commit}" text "${text}")
  string(REPLACE "$Format:%D$" "${refs}" text "${text}")
  file(WRITE "${tree}/cmake/source-commit.txt" "${text}")
endfunction()

set(hash 0123456789abcdef0123456789abcdef01234567)

file(MAKE_DIRECTORY "${WORK}/plain/cmake")
file(WRITE "${WORK}/plain/cmake/source-commit.txt" "${template}")
expect_text("${WORK}/plain" "4\\.2\\.0 \\(not a release: commit unknown\\)")
file(REMOVE "${WORK}/plain/cmake/source-commit.txt")
expect_text("${WORK}/plain" "4\\.2\\.0 \\(not a release: commit unknown\\)")

archive_tree("${WORK}/archive-release" ${hash} "HEAD -> main, tag: v4.2.0, origin/main")
expect_text("${WORK}/archive-release" "4\\.2\\.0")
archive_tree("${WORK}/archive-other" ${hash} "tag: v4.2.0-rc1, tag: v4.2.01, tag: xv4.2.0, main")
expect_text("${WORK}/archive-other" "4\\.2\\.0 \\(not a release: commit 0123456789ab\\)")
archive_tree("${WORK}/archive-untagged" ${hash} "")
expect_text("${WORK}/archive-untagged" "4\\.2\\.0 \\(not a release: commit 0123456789ab\\)")

if(GIT)
  set(repo "${WORK}/repo")
  file(MAKE_DIRECTORY "${repo}/cmake")
  file(WRITE "${repo}/cmake/source-commit.txt" "${template}")
  file(WRITE "${repo}/README" "one\n")
  macro(git)
    execute_process(COMMAND "${GIT}" -C "${repo}" -c user.name=t -c user.email=t@example.org ${ARGN}
                    OUTPUT_QUIET ERROR_QUIET RESULT_VARIABLE failed)
    if(failed)
      message(FATAL_ERROR "git ${ARGN} failed")
    endif()
  endmacro()
  git(init -q)
  git(add .)
  git(commit -q -m one)
  execute_process(COMMAND "${GIT}" -C "${repo}" rev-parse --short=12 HEAD OUTPUT_VARIABLE first
                  OUTPUT_STRIP_TRAILING_WHITESPACE)
  expect_text("${repo}" "4\\.2\\.0 \\(not a release: commit ${first}\\)")
  git(tag v4.2.0-rc1)
  expect_text("${repo}" "4\\.2\\.0 \\(not a release: commit ${first}\\)")
  git(tag -a -m release v4.2.0)
  expect_text("${repo}" "4\\.2\\.0")
  file(WRITE "${repo}/README" "changed\n")
  expect_text("${repo}" "4\\.2\\.0 \\(not a release: commit ${first}, modified\\)")
  git(checkout -q README)
  file(WRITE "${repo}/new.cpp" "\n")
  expect_text("${repo}" "4\\.2\\.0 \\(not a release: commit ${first}, modified\\)")
  file(REMOVE "${repo}/new.cpp")
  expect_text("${repo}" "4\\.2\\.0")
  file(WRITE "${repo}/README" "two\n")
  git(commit -q -a -m two)
  execute_process(COMMAND "${GIT}" -C "${repo}" rev-parse --short=12 HEAD OUTPUT_VARIABLE second
                  OUTPUT_STRIP_TRAILING_WHITESPACE)
  expect_text("${repo}" "4\\.2\\.0 \\(not a release: commit ${second}\\)")
  # An archive unpacked (and ignored) inside another repository names its own commit.
  file(WRITE "${repo}/.gitignore" "/unpacked/\n")
  archive_tree("${repo}/unpacked" ${hash} "tag: v4.2.0")
  expect_text("${repo}/unpacked" "4\\.2\\.0")
else()
  message(STATUS "no git here: the git trees are not tried")
endif()
