cmake_minimum_required(VERSION 3.25)
# Prints, one a line and relative to the source tree, the sources that must
# compile for Windows without Win32 headers (every behaviour folder), or the
# compiler flags every build gives them:
# cmake [-DWHAT=flags] -P cmake/print-sources.cmake
include(${CMAKE_CURRENT_LIST_DIR}/sources.cmake)
if(WHAT STREQUAL "flags")
  foreach(flag -std=c++23 ${OLVARY_WARNINGS} "-DOLVARY_VERSION=\"${OLVARY_VERSION}\"")
    message(NOTICE "${flag}")
  endforeach()
  return()
endif()
set(_all "")
foreach(folder ${OLVARY_BEHAVIOUR_FOLDERS})
  olvary_sources(_files ${folder} Windows)
  list(APPEND _all ${_files})
endforeach()
foreach(f ${_all})
  file(RELATIVE_PATH f ${OLVARY_ROOT} ${f})
  message(NOTICE "${f}")
endforeach()
