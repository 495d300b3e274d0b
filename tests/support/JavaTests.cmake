# Helpers for the tests that run the Java bridge against a real JVM.
#
#   orvane_java_classes(TARGET OUT_DIR SOURCE...)
#     compiles the .java files with javac into OUT_DIR at build time (target TARGET).
#   orvane_java_test(NAME exe FOLDERS folders... [SHARED] [CLASSES target] [CLASSPATH dir] SOURCES ...)
#     a test executable as orvane_test makes, whose cases fail on any JNI check warning the JVM
#     prints, with ORVANE_JAVA_CLASSPATH set to CLASSPATH.

function(orvane_java_classes target out_dir)
  set(stamp ${out_dir}/.compiled)
  add_custom_command(OUTPUT ${stamp}
                     COMMAND ${CMAKE_COMMAND} -E make_directory ${out_dir}
                     COMMAND ${Java_JAVAC_EXECUTABLE} -Xlint:all -Werror -d ${out_dir} ${ARGN}
                     COMMAND ${CMAKE_COMMAND} -E touch ${stamp}
                     DEPENDS ${ARGN}
                     COMMENT "javac ${target}")
  add_custom_target(${target} DEPENDS ${stamp})
endfunction()

function(orvane_java_test)
  cmake_parse_arguments(T "SHARED" "NAME;CLASSES;CLASSPATH" "FOLDERS;SOURCES;LIBS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES} ${PROJECT_SOURCE_DIR}/tests/support/JvmSanitizerOptions.cpp)
  target_compile_options(${T_NAME} PRIVATE -Wall -Wextra)
  target_include_directories(${T_NAME} PRIVATE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/tests)
  if(T_SHARED)
    target_link_libraries(${T_NAME} PRIVATE orvane)
  else()
    orvane_closure(objs ${T_FOLDERS})
    target_link_libraries(${T_NAME} PRIVATE ${objs})
  endif()
  target_link_libraries(${T_NAME} PRIVATE GTest::gtest_main Threads::Threads ${T_LIBS})
  orvane_test_emulator(${T_NAME})
  if(T_CLASSES)
    add_dependencies(${T_NAME} ${T_CLASSES})
  endif()
  gtest_discover_tests(${T_NAME} DISCOVERY_TIMEOUT 60
                       PROPERTIES TIMEOUT 120
                                  LABELS ${T_NAME}
                                  ENVIRONMENT "ORVANE_JAVA_CLASSPATH=${T_CLASSPATH}"
                                  FAIL_REGULAR_EXPRESSION "(WARNING|FATAL ERROR) in native method|WARNING: JNI local refs")
endfunction()
