# Writes OUTPUT with the source revision: the git commit when SOURCE_DIR is a
# checkout with a commit, else a SHA-1 over the source files (an sdist).
execute_process(
  COMMAND git -C "${SOURCE_DIR}" rev-parse --show-toplevel --verify HEAD
  OUTPUT_VARIABLE git_answer
  OUTPUT_STRIP_TRAILING_WHITESPACE
  RESULT_VARIABLE git_status
  ERROR_QUIET)
# An unpacked sdist inside some other checkout must not take that checkout's commit.
string(REPLACE "\n" ";" git_answer "${git_answer}")
list(LENGTH git_answer git_lines)
set(revision "")
if(git_status EQUAL 0 AND git_lines EQUAL 2)
  list(GET git_answer 0 toplevel)
  file(REAL_PATH "${SOURCE_DIR}" source_real)
  file(REAL_PATH "${toplevel}" toplevel_real)
  if(source_real STREQUAL toplevel_real)
    list(GET git_answer 1 revision)
  endif()
endif()
string(LENGTH "${revision}" revision_length)
if(NOT revision MATCHES "^[0-9a-f]+$" OR NOT revision_length EQUAL 40)
  file(GLOB_RECURSE files RELATIVE "${SOURCE_DIR}"
    "${SOURCE_DIR}/src/*" "${SOURCE_DIR}/vornix_metadata_data/*" "${SOURCE_DIR}/cmake/*"
    "${SOURCE_DIR}/CMakeLists.txt" "${SOURCE_DIR}/pyproject.toml")
  list(SORT files)
  set(digests "")
  foreach(file IN LISTS files)
    file(SHA1 "${SOURCE_DIR}/${file}" digest)
    string(APPEND digests "${file} ${digest}\n")
  endforeach()
  string(SHA1 revision "${digests}")
endif()
string(TOLOWER "${revision}" revision)
set(content "namespace vornix::module_build {\nextern const char source_revision[] = \"${revision}\";\n}\n")
if(EXISTS "${OUTPUT}")
  file(READ "${OUTPUT}" previous)
endif()
if(NOT "${previous}" STREQUAL "${content}")
  file(WRITE "${OUTPUT}" "${content}")
endif()
