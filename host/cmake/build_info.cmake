# Writes build_info.cpp with the short source revision; the file is only
# touched when the revision changes, so an unchanged tree rebuilds nothing.
execute_process(COMMAND git -C ${SRC} rev-parse --short=7 HEAD
  OUTPUT_VARIABLE REV OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE RC)
if(NOT RC EQUAL 0 OR NOT REV MATCHES "^[0-9a-f]+$")
  set(REV "0000000")
endif()
string(SUBSTRING "${REV}0000000" 0 7 REV)
set(CONTENT "#include \"base/core/build_info.hpp\"\nnamespace qv { const char* const kBuildId = \"${REV}\"; }\n")
if(EXISTS ${OUT})
  file(READ ${OUT} OLD)
endif()
if(NOT "${OLD}" STREQUAL "${CONTENT}")
  file(WRITE ${OUT} "${CONTENT}")
endif()
