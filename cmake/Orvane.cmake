# Helpers that turn each source folder into an object library and gather them into liborvane.so.
#
#   orvane_folder(NAME engine_data DEPS engine_core LIBS OpenSSL::Crypto)
#     makes the object library orvane_engine_data from the folder's *.cpp files.
#   orvane_closure(OUT_VAR engine_data ...)
#     lists the object libraries a target needs (the folders named and what they depend on),
#     so a test can link only those objects and build without the rest of the tree.

set_property(GLOBAL PROPERTY ORVANE_FOLDERS "")

function(orvane_folder)
  cmake_parse_arguments(F "" "NAME" "DEPS;LIBS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  set(target orvane_${F_NAME})
  if(NOT sources)
    # A folder without code yet still makes its target, so the tree's layout stays fixed.
    set(sources ${CMAKE_BINARY_DIR}/orvane_empty.cpp)
    file(WRITE ${sources} "")
  endif()
  add_library(${target} OBJECT ${sources})
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
  # liborvane.so exports only what its headers mark with ORVANE_API (engine/platform/Export.h).
  set_target_properties(${target} PROPERTIES CXX_VISIBILITY_PRESET hidden)
  # Sections per function let a program that uses a few folders drop the code it never calls
  # (and with it the libraries only that code needs), as bench_manifest_diff does.
  target_compile_options(${target} PRIVATE -Wall -Wextra -ffunction-sections -fdata-sections)
  foreach(dep ${F_DEPS})
    target_link_libraries(${target} PUBLIC orvane_${dep})
  endforeach()
  if(F_LIBS)
    target_link_libraries(${target} PUBLIC ${F_LIBS})
  endif()
  set_property(GLOBAL APPEND PROPERTY ORVANE_FOLDERS ${F_NAME})
  set_property(GLOBAL PROPERTY ORVANE_DEPS_${F_NAME} ${F_DEPS})
endfunction()

function(_orvane_collect name out)
  set(seen ${${out}})
  if(name IN_LIST seen)
    return()
  endif()
  list(APPEND seen ${name})
  get_property(deps GLOBAL PROPERTY ORVANE_DEPS_${name})
  foreach(dep ${deps})
    _orvane_collect(${dep} seen)
  endforeach()
  set(${out} ${seen} PARENT_SCOPE)
endfunction()

function(orvane_closure out)
  set(all "")
  foreach(name ${ARGN})
    _orvane_collect(${name} all)
  endforeach()
  list(TRANSFORM all PREPEND orvane_)
  set(${out} ${all} PARENT_SCOPE)
endfunction()

# liborvane.so: every folder's objects in one shared library.
# While the major version is 0 a minor version may change the binary interface, so it is part
# of the soname: a module built against 0.1 does not load into a 0.2 player. The launcher refuses
# a release whose statement names another soname (ORVANE_SONAME).
if(PROJECT_VERSION_MAJOR EQUAL 0)
  set(ORVANE_SOVERSION ${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR})
else()
  set(ORVANE_SOVERSION ${PROJECT_VERSION_MAJOR})
endif()
set(ORVANE_SONAME "liborvane.so.${ORVANE_SOVERSION}")

function(orvane_shared_library)
  get_property(folders GLOBAL PROPERTY ORVANE_FOLDERS)
  add_library(orvane SHARED ${CMAKE_BINARY_DIR}/orvane_empty.cpp)
  file(WRITE ${CMAKE_BINARY_DIR}/orvane_empty.cpp "")
  # A direct link takes an object library's objects into liborvane.so; consumers of orvane in
  # this tree get only their usage requirements (include paths, system libraries). The installed
  # package states its own (cmake/OrvaneInstall.cmake), so the folders stay out of its export.
  foreach(name ${folders})
    target_link_libraries(orvane PUBLIC $<BUILD_INTERFACE:orvane_${name}>)
  endforeach()
  target_compile_features(orvane PUBLIC cxx_std_20)
  set_target_properties(orvane PROPERTIES VERSION ${PROJECT_VERSION} SOVERSION ${ORVANE_SOVERSION})
endfunction()

# In a build for another CPU, a test that starts this build's programs as child processes runs them
# under the build's emulator (tests/support/TargetCommand.h).
function(orvane_test_emulator target)
  if(CMAKE_CROSSCOMPILING AND CMAKE_CROSSCOMPILING_EMULATOR)
    list(JOIN CMAKE_CROSSCOMPILING_EMULATOR "|" words)
    target_compile_definitions(${target} PRIVATE ORVANE_TARGET_EMULATOR="${words}")
  endif()
endfunction()

# A test executable per test folder, run by CTest one test case at a time.
#   orvane_test(NAME test_engine_data FOLDERS engine_data [SHARED] [LIBS ...] [TEST_PREFIX p.])
# SHARED links liborvane.so instead of the folders' objects (needed where a loaded module
# must see the same launcher state as the test). TEST_PREFIX goes before each case's name in
# CTest, for a second build of the same cases in one folder.
function(orvane_test)
  cmake_parse_arguments(T "SHARED" "NAME;TEST_PREFIX" "FOLDERS;LIBS;SOURCES" ${ARGN})
  if(NOT T_SOURCES)
    file(GLOB T_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  endif()
  if(NOT T_SOURCES)
    message(STATUS "${T_NAME}: no test sources yet")
    return()
  endif()
  add_executable(${T_NAME} ${T_SOURCES})
  # The test code itself is built without optimisation: it is most of a build's compile time, and
  # what it tests (the folders' objects, liborvane.so) keeps the build type's flags.
  target_compile_options(${T_NAME} PRIVATE -Wall -Wextra -O0)
  target_include_directories(${T_NAME} PRIVATE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/tests)
  if(T_SHARED)
    target_link_libraries(${T_NAME} PRIVATE orvane)
  else()
    orvane_closure(objs ${T_FOLDERS})
    target_link_libraries(${T_NAME} PRIVATE ${objs})
  endif()
  target_link_libraries(${T_NAME} PRIVATE GTest::gtest_main GTest::gmock Threads::Threads ${T_LIBS})
  orvane_test_emulator(${T_NAME})
  if(ORVANE_SANITIZE_THREAD)
    target_sources(${T_NAME} PRIVATE ${PROJECT_SOURCE_DIR}/tests/support/ThreadSanitizerOptions.cpp)
  endif()
  # Labelled with the executable's name, so that a build of a few test targets runs just theirs
  # (ctest -L), as the ThreadSanitizer step of scripts/test.sh does.
  gtest_discover_tests(${T_NAME} DISCOVERY_TIMEOUT 60 TEST_PREFIX "${T_TEST_PREFIX}" PROPERTIES TIMEOUT 120 LABELS ${T_NAME})
endfunction()
