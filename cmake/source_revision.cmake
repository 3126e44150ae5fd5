# Writes OUTPUT with the source revision: the git commit when SOURCE_DIR is a
# checkout with a commit, else a SHA-1 over the source files (an sdist).
execute_process(
  COMMAND git -C "${SOURCE_DIR}" rev-parse --verify HEAD
  OUTPUT_VARIABLE revision
  OUTPUT_STRIP_TRAILING_WHITESPACE
  RESULT_VARIABLE git_status
  ERROR_QUIET)
if(NOT git_status EQUAL 0 OR NOT revision MATCHES "^[0-9a-f]+$")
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
