# The libraries of cmake/sources.cmake as targets, the same on both
# platforms. The including project provides:
#   OLVARY_SYSTEM          Linux or Windows
#   olvary_json            an interface target for nlohmann/json
#   olvary_os_system, olvary_external_system, olvary_platform_system
#                          interface targets for what those layers link from
#                          the system (threads; ICU and Brotli; GTK or Win32)
#   ${CMAKE_BINARY_DIR}/generated/assets_data.cpp, the embedded assets
include_guard(GLOBAL)
include(${CMAKE_CURRENT_LIST_DIR}/sources.cmake)

option(OLVARY_WERROR "Treat warnings as errors" OFF)

# Everything that compiles olvary's own code links this: the language level,
# the warnings and the one include root, src/.
add_library(olvary_options INTERFACE)
target_compile_features(olvary_options INTERFACE cxx_std_23)
set(_warnings ${OLVARY_WARNINGS} $<$<BOOL:${OLVARY_WERROR}>:-Werror>)
target_compile_options(olvary_options INTERFACE "$<$<COMPILE_LANGUAGE:C,CXX>:${_warnings}>")
target_include_directories(olvary_options INTERFACE ${OLVARY_ROOT}/src)
if(OLVARY_SYSTEM STREQUAL "Windows")
  target_compile_definitions(olvary_options INTERFACE UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0A00)
  # One self-contained executable or DLL each, so that Wine needs no runtime
  # DLLs. With C++23 and -static, libstdc++ and the inline
  # std::type_info::operator== both define the same symbol (GCC bug 110572).
  target_link_options(olvary_options INTERFACE -static -Wl,--allow-multiple-definition)
endif()

# olvary_add_library(<name> [SOURCES <files...>] [LINKS <targets...>]):
# olvary_<name> from its sources (by default its list in sources.cmake),
# linking olvary_options privately and LINKS publicly.
function(olvary_add_library name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "LINKS;SOURCES")
  if(NOT arg_SOURCES)
    olvary_sources(arg_SOURCES ${name} ${OLVARY_SYSTEM})
  endif()
  add_library(olvary_${name} STATIC ${arg_SOURCES})
  target_link_libraries(olvary_${name} PRIVATE olvary_options PUBLIC ${arg_LINKS})
endfunction()

# Bottom first; the links follow the includes the README's layout table
# allows (checked by scripts/check-layering.py).
olvary_add_library(text)
olvary_add_library(os LINKS olvary_text olvary_os_system)
olvary_add_library(external LINKS olvary_text olvary_os olvary_external_system)
olvary_add_library(assets SOURCES ${CMAKE_BINARY_DIR}/generated/assets_data.cpp)
olvary_add_library(url LINKS olvary_text olvary_external)
olvary_add_library(app LINKS olvary_url olvary_text olvary_os olvary_external olvary_assets olvary_json)
# The version, for `--version` and the tests of it.
target_compile_definitions(olvary_app PUBLIC OLVARY_VERSION="${OLVARY_VERSION}")
olvary_add_library(window LINKS olvary_app olvary_url olvary_json)
olvary_add_library(tray LINKS olvary_app)
olvary_add_library(state LINKS olvary_app olvary_window olvary_os olvary_json)
olvary_add_library(instance LINKS olvary_app olvary_state olvary_tray olvary_url olvary_window olvary_json)
# Portable code for the Windows adapters (registry seam, Run-key entry,
# scheme registration, WebView2 decisions, the hotkey); on Linux only its tests
# use it.
olvary_add_library(windows LINKS olvary_text olvary_url olvary_window olvary_tray)
# The rule the URL conformance runner and the URL unit tests judge a case by.
olvary_add_library(url_judge SOURCES ${OLVARY_ROOT}/tools/url_judge.cpp LINKS olvary_url olvary_json)
target_include_directories(olvary_url_judge PUBLIC ${OLVARY_ROOT}/tools)
# All the behaviour, for the platform layer and the tests.
add_library(olvary_behaviour INTERFACE)
target_link_libraries(olvary_behaviour INTERFACE olvary_instance olvary_state olvary_tray olvary_window olvary_app)

# The platform layer: the facilities of src/platform/*.hpp for this system.
set(_platform_links olvary_behaviour olvary_platform_system)
if(OLVARY_SYSTEM STREQUAL "Linux")
  olvary_add_library(claim LINKS olvary_instance olvary_os)
  list(APPEND _platform_links olvary_claim)
else()
  list(APPEND _platform_links olvary_windows)
endif()
olvary_add_library(platform LINKS ${_platform_links})
# The start-up step reaches the system through the facility headers only.
olvary_add_library(setup LINKS olvary_platform)

# The system code implements portable headers: a definition that matches no
# declaration (a signature that drifted from its header, a header not
# included) is a warning, an error with OLVARY_WERROR.
foreach(layer os external platform claim)
  if(TARGET olvary_${layer})
    target_compile_options(olvary_${layer} PRIVATE -Wmissing-declarations)
  endif()
endforeach()
