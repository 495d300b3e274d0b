# orvane_add_module: a hot-update module, a shared library that the launcher loads from its bytes
# and whose static Entry.Run it calls. Used in this tree (samples/) and installed with the package
# (find_package(Orvane) includes it):
#
#   find_package(Orvane 0.1 REQUIRED)
#   orvane_add_module(MyGame SOURCES Entry.cpp Reels.cpp [OUTPUT_NAME MyGame-1.0.0])
#     -> libMyGame.so (or libMyGame-1.0.0.so), the file orvane-publish --module takes
#        (with the browser preset: libMyGame.wasm, a WebAssembly side module, for --platform WebGL)
#
# The module links liborvane.so (Orvane::orvane: include folder, C++20, the libraries its headers
# need, and the sanitizer flags when the package was built with them). Undefined symbols fail the
# link rather than the load on a player (but for a sanitized clang build, see below). Symbols
# keep default visibility: the engine's headers hold inline functions with static state
# (component registries), which must resolve to liborvane.so's copy, not a hidden one of the
# module's.

function(orvane_add_module name)
  cmake_parse_arguments(M "" "OUTPUT_NAME" "SOURCES" ${ARGN})
  if(NOT M_SOURCES)
    message(FATAL_ERROR "orvane_add_module(${name}): SOURCES is empty")
  endif()
  if(M_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "orvane_add_module(${name}): unknown arguments ${M_UNPARSED_ARGUMENTS}")
  endif()
  # The module passes C++ types (std::any, std::string) across its boundary: it must be built with
  # the compiler liborvane.so was built with.
  if(DEFINED Orvane_CXX_COMPILER_ID AND
     (NOT CMAKE_CXX_COMPILER_ID STREQUAL Orvane_CXX_COMPILER_ID OR
      NOT CMAKE_CXX_COMPILER_VERSION VERSION_EQUAL Orvane_CXX_COMPILER_VERSION))
    message(WARNING "orvane_add_module(${name}): liborvane.so was built with ${Orvane_CXX_COMPILER_ID} "
                    "${Orvane_CXX_COMPILER_VERSION}, this project uses ${CMAKE_CXX_COMPILER_ID} "
                    "${CMAKE_CXX_COMPILER_VERSION}; the module may not load or may misbehave")
  endif()
  if(EMSCRIPTEN)
    # The browser preset: a WebAssembly side module, lib<name>.wasm, which the page's main module
    # loads from its bytes (orvane-publish release --platform WebGL takes it). Its undefined
    # symbols are the page's.
    add_executable(${name} ${M_SOURCES})
    target_link_libraries(${name} PRIVATE Orvane::orvane)
    target_compile_options(${name} PRIVATE -fPIC -fexceptions)
    target_link_options(${name} PRIVATE -sSIDE_MODULE=1 -fexceptions)
    set_target_properties(${name} PROPERTIES PREFIX lib SUFFIX .wasm CXX_EXTENSIONS OFF)
    if(M_OUTPUT_NAME)
      set_target_properties(${name} PROPERTIES OUTPUT_NAME ${M_OUTPUT_NAME})
    endif()
    return()
  endif()
  add_library(${name} SHARED ${M_SOURCES})
  target_link_libraries(${name} PRIVATE Orvane::orvane)
  # clang links its sanitizer runtimes into the executable, not into shared libraries: in a
  # sanitized clang build the runtime's symbols of a module resolve only when it is loaded.
  if(NOT ((ORVANE_SANITIZE OR Orvane_SANITIZE) AND CMAKE_CXX_COMPILER_ID STREQUAL "Clang"))
    target_link_options(${name} PRIVATE LINKER:--no-undefined)
  endif()
  set_target_properties(${name} PROPERTIES POSITION_INDEPENDENT_CODE ON CXX_EXTENSIONS OFF)
  if(M_OUTPUT_NAME)
    set_target_properties(${name} PROPERTIES OUTPUT_NAME ${M_OUTPUT_NAME})
  endif()
endfunction()
