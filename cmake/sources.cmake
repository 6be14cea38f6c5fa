# The one list of olvary's libraries and their sources, read by the Linux
# build (CMakeLists.txt), the Windows leg (windows/CMakeLists.txt, both
# through cmake/libraries.cmake) and the MinGW syntax check (through
# cmake/print-sources.cmake): a file added to a folder is built by all three.
set(OLVARY_VERSION 0.2.2)
set(OLVARY_WARNINGS -Wall -Wextra -Wno-missing-field-initializers)
get_filename_component(OLVARY_ROOT "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)

# The behaviour folders: each is one static library olvary_<folder> of every
# source in it, on both platforms; none names a platform.
set(OLVARY_BEHAVIOUR_FOLDERS text url app window tray state instance windows setup)

# The system layer under the behaviour folders (olvary_os: files, folders,
# threads, message catalogues) and the outside libraries behind text/idna.hpp
# and app/brotli.hpp (olvary_external). On Linux these are folders of their
# own; the Windows files sit among the Win32 adapters and are named here.
set(OLVARY_WINDOWS_OS_FILES files thread translate wide)
set(OLVARY_WINDOWS_EXTERNAL_FILES idna brotli_stored)
# What the Linux entry needs before the toolkit loads: taking the instance
# lock and handing a later launch over (olvary_claim, no GTK).
set(OLVARY_LINUX_CLAIM_FILES instance_claim)

# olvary_sources(<out> <library> <Linux|Windows>): the sources of
# olvary_<library> (a behaviour folder, os, external, claim or platform).
function(olvary_sources out library system)
  set(_again "")
  if(NOT CMAKE_SCRIPT_MODE_FILE)
    set(_again CONFIGURE_DEPENDS)
  endif()
  set(_src ${OLVARY_ROOT}/src)
  set(_picked "")
  if(library IN_LIST OLVARY_BEHAVIOUR_FOLDERS)
    file(GLOB _files ${_again} ${_src}/${library}/*.cpp)
  elseif(system STREQUAL "Linux")
    if(library STREQUAL "os")
      file(GLOB _files ${_again} ${_src}/platform/posix/*.cpp)
    elseif(library STREQUAL "external")
      file(GLOB _files ${_again} ${_src}/external/*.cpp)
    elseif(library STREQUAL "claim")
      list(TRANSFORM OLVARY_LINUX_CLAIM_FILES REPLACE "(.+)" "${_src}/platform/linux/\\1.cpp" OUTPUT_VARIABLE _files)
    elseif(library STREQUAL "platform")
      file(GLOB _files ${_again} ${_src}/platform/linux/*.cpp)
      set(_picked ${OLVARY_LINUX_CLAIM_FILES})
    endif()
  elseif(system STREQUAL "Windows")
    set(_dir ${_src}/platform/windows)
    if(library STREQUAL "os")
      list(TRANSFORM OLVARY_WINDOWS_OS_FILES REPLACE "(.+)" "${_dir}/\\1.cpp" OUTPUT_VARIABLE _files)
    elseif(library STREQUAL "external")
      list(TRANSFORM OLVARY_WINDOWS_EXTERNAL_FILES REPLACE "(.+)" "${_dir}/\\1.cpp" OUTPUT_VARIABLE _files)
    elseif(library STREQUAL "platform")
      file(GLOB _files ${_again} ${_dir}/*.cpp)
      set(_picked ${OLVARY_WINDOWS_OS_FILES} ${OLVARY_WINDOWS_EXTERNAL_FILES})
    endif()
  endif()
  if(NOT DEFINED _files)
    message(FATAL_ERROR "no library olvary_${library} on ${system}")
  endif()
  foreach(name ${_picked})
    list(FILTER _files EXCLUDE REGEX "/${name}\\.cpp$")
  endforeach()
  set(${out} ${_files} PARENT_SCOPE)
endfunction()
