# Writes OUTPUT, a header that names the interface's headers as they are now: a digest of the
# path and contents of each file listed in LIST (paths taken relative to ROOT). The file is
# rewritten only when the digest changes, so that nothing that includes it is compiled again
# for a header saved unchanged.
file(STRINGS "${LIST}" files)
set(all "")
foreach(file ${files})
  file(SHA256 "${file}" digest)
  file(RELATIVE_PATH name "${ROOT}" "${file}")
  string(APPEND all "${name} ${digest}\n")
endforeach()
string(SHA256 stamp "${all}")
set(content "#pragma once\n// Written by cmake/interface_stamp.cmake: the digest of the interface's headers.\n#define TESSAVON_INTERFACE_STAMP \"${stamp}\"\n")
set(old "")
if(EXISTS "${OUTPUT}")
  file(READ "${OUTPUT}" old)
endif()
if(NOT old STREQUAL content)
  file(WRITE "${OUTPUT}" "${content}")
endif()
