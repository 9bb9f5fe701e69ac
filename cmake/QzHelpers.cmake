# qz_driver_module(NAME EXPORTS symbols... SOURCES sources...): one of the
# driver's own shared libraries, named exactly as the description file names it
# (Qz7362km.so, ...), built into the driver directory. EXPORTS is the complete
# list of names the library exports: the linker gets a version script made
# from it (those names global, everything else local), and the test
# <NAME>.exports checks the built library's dynamic symbol table against it.
# Each listed function is also marked QZ_DRIVER_EXPORT (qz/driver_entry.h) and
# guarded there; the guard sets the platform's last error, hence qzwin32.
function(qz_driver_module name)
  cmake_parse_arguments(M "" "" "EXPORTS;SOURCES" ${ARGN})
  if(NOT M_EXPORTS OR M_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "qz_driver_module(${name} EXPORTS symbols... SOURCES sources...)")
  endif()
  add_library(${name} SHARED ${M_SOURCES})
  set_target_properties(${name} PROPERTIES
    PREFIX ""
    LIBRARY_OUTPUT_DIRECTORY ${QZ_DRIVER_DIR}
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
  target_link_libraries(${name} PRIVATE qzwin32)

  list(JOIN M_EXPORTS ";\n    " globals)
  set(map ${CMAKE_CURRENT_BINARY_DIR}/${name}.map)
  file(GENERATE OUTPUT ${map}
       CONTENT "/* Generated from the EXPORTS of ${name}: nothing else leaves the library. */\n{\n  global:\n    ${globals};\n  local:\n    *;\n};\n")
  target_link_options(${name} PRIVATE -Wl,--version-script=${map})
  set_property(TARGET ${name} APPEND PROPERTY LINK_DEPENDS ${map})

  if(QZ_TESTS AND NOT QZ_FUZZ)
    list(JOIN M_EXPORTS "," exports)
    add_test(NAME ${name}.exports
             COMMAND ${CMAKE_COMMAND} -DMODULE=$<TARGET_FILE:${name}> -DEXPORTS=${exports} -DNM=${CMAKE_NM}
                     -P ${PROJECT_SOURCE_DIR}/cmake/QzCheckExports.cmake)
    set_tests_properties(${name}.exports PROPERTIES LABELS unit TIMEOUT 60)
  endif()
endfunction()

# qz_test(NAME SOURCES... [LIBS libs...] [LABEL kind] [TIMEOUT seconds]): a
# GoogleTest executable registered with CTest, each of its tests with a label
# (unit by default; e2e for tests that run the built programs, server for
# tests against a real server) and a time limit (120 s by default), so that a
# hung test fails instead of stopping the suite. make check runs the unit
# label alone.
function(qz_test name)
  cmake_parse_arguments(T "" "LABEL;TIMEOUT" "LIBS;SOURCES" ${ARGN})
  if(NOT T_LABEL)
    set(T_LABEL unit)
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  add_executable(${name} ${T_SOURCES} ${T_UNPARSED_ARGUMENTS})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main GTest::gmock)
  target_compile_definitions(${name} PRIVATE
    QZ_SOURCE_DIR="${CMAKE_SOURCE_DIR}" QZ_BINARY_DIR="${CMAKE_BINARY_DIR}" QZ_DRIVER_DIR="${QZ_DRIVER_DIR}")
  include(GoogleTest)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "QZ_DRIVER_DIR=${QZ_DRIVER_DIR}" LABELS ${T_LABEL} TIMEOUT ${T_TIMEOUT})
endfunction()

# qz_fuzz(NAME SOURCES... [LIBS libs...]): a libFuzzer target (only with QZ_FUZZ).
function(qz_fuzz name)
  cmake_parse_arguments(F "" "" "LIBS;SOURCES" ${ARGN})
  add_executable(${name} ${F_SOURCES} ${F_UNPARSED_ARGUMENTS})
  target_link_libraries(${name} PRIVATE ${F_LIBS})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  set_property(GLOBAL APPEND PROPERTY QZ_FUZZ_TARGETS ${name})
endfunction()

# qz_bench(NAME SOURCES... [LIBS libs...]): a Google Benchmark executable.
function(qz_bench name)
  cmake_parse_arguments(B "" "" "LIBS;SOURCES" ${ARGN})
  add_executable(${name} ${B_SOURCES} ${B_UNPARSED_ARGUMENTS})
  target_link_libraries(${name} PRIVATE ${B_LIBS} benchmark::benchmark)
  target_compile_definitions(${name} PRIVATE
    QZ_SOURCE_DIR="${CMAKE_SOURCE_DIR}" QZ_DRIVER_DIR="${QZ_DRIVER_DIR}")
endfunction()
include(${CMAKE_CURRENT_LIST_DIR}/QzResources.cmake)
