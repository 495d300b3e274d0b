# cmake --install BUILD --prefix P: the SDK that module authors build against.
#
#   P/include/orvane/engine/..., P/include/orvane/launcher/...   the headers, tree kept
#   P/lib/liborvane.so.<version> (+ soname and plain links)
#   P/lib/libVessel.so                                           the named object holder (Orvane::Vessel)
#   P/bin/orvane-player, orvane-publish, orvane-serve           finding P/lib through their RPATH
#   P/lib/cmake/Orvane/                                          find_package(Orvane)
#   P/lib/pkgconfig/orvane.pc

include(CMakePackageConfigHelpers)

set(ORVANE_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/Orvane)
set(orvane_sanitize_flags -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  list(APPEND orvane_sanitize_flags -fno-sanitize=function)  # as the tree itself is built
endif()

# What a consumer of the installed library needs; this tree gets the same from the folders' targets.
target_include_directories(orvane INTERFACE $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}/orvane>)
target_link_libraries(orvane INTERFACE $<INSTALL_INTERFACE:nlohmann_json::nlohmann_json>)
if(ORVANE_SANITIZE)
  # A sanitized liborvane.so needs its runtime loaded first: whatever links it is sanitized too.
  target_compile_options(orvane INTERFACE "$<INSTALL_INTERFACE:${orvane_sanitize_flags}>")
  target_link_options(orvane INTERFACE $<INSTALL_INTERFACE:-fsanitize=address,undefined>)
endif()

set(orvane_tools orvane-player orvane-publish orvane-serve)
set_target_properties(${orvane_tools} PROPERTIES INSTALL_RPATH "$ORIGIN/../${CMAKE_INSTALL_LIBDIR}")

# libVessel.so sits beside liborvane.so.
set_target_properties(Vessel PROPERTIES INSTALL_RPATH "$ORIGIN")

install(TARGETS orvane Vessel ${orvane_tools} EXPORT OrvaneTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# Headers only, not the internal ones: each folder's detail/ (tests/layout/check_layers.py makes
# sure no installed header includes one), and StbImage.h, the image folder's private wrapper of
# stb, included by its .cpp files.
install(DIRECTORY engine launcher DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/orvane
  FILES_MATCHING PATTERN "*.h" PATTERN "StbImage.h" EXCLUDE PATTERN "detail" EXCLUDE)

install(EXPORT OrvaneTargets NAMESPACE Orvane:: DESTINATION ${ORVANE_INSTALL_CMAKEDIR})
configure_package_config_file(cmake/OrvaneConfig.cmake.in ${CMAKE_BINARY_DIR}/OrvaneConfig.cmake
  INSTALL_DESTINATION ${ORVANE_INSTALL_CMAKEDIR})
# Below 1.0 a minor version may change the binary interface (the soname carries it too).
write_basic_package_version_file(${CMAKE_BINARY_DIR}/OrvaneConfigVersion.cmake
  COMPATIBILITY SameMinorVersion)
install(FILES ${CMAKE_BINARY_DIR}/OrvaneConfig.cmake ${CMAKE_BINARY_DIR}/OrvaneConfigVersion.cmake
  cmake/OrvaneModule.cmake DESTINATION ${ORVANE_INSTALL_CMAKEDIR})

# pkg-config, relocatable: the prefix is found from the .pc file's own place.
file(RELATIVE_PATH ORVANE_PC_TO_PREFIX ${CMAKE_INSTALL_FULL_LIBDIR}/pkgconfig ${CMAKE_INSTALL_PREFIX})
string(REGEX REPLACE "/$" "" ORVANE_PC_TO_PREFIX "${ORVANE_PC_TO_PREFIX}")
set(ORVANE_PC_CFLAGS "")
set(ORVANE_PC_LIBS "")
if(ORVANE_SANITIZE)
  list(JOIN orvane_sanitize_flags " " flags)
  set(ORVANE_PC_CFLAGS " ${flags}")
  set(ORVANE_PC_LIBS " -fsanitize=address,undefined")
endif()
configure_file(cmake/orvane.pc.in ${CMAKE_BINARY_DIR}/orvane.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/orvane.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
