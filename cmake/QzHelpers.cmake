# qz_driver_module(NAME SOURCES...): one of the driver's own shared libraries,
# named exactly as the description file names it (Qz7362km.so, ...), built into
# the driver directory.
function(qz_driver_module name)
  add_library(${name} SHARED ${ARGN})
  set_target_properties(${name} PROPERTIES
    PREFIX ""
    LIBRARY_OUTPUT_DIRECTORY ${QZ_DRIVER_DIR}
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
endfunction()

# qz_test(NAME SOURCES... [LIBS libs...]): a GoogleTest executable registered with CTest.
function(qz_test name)
  cmake_parse_arguments(T "" "" "LIBS;SOURCES" ${ARGN})
  add_executable(${name} ${T_SOURCES} ${T_UNPARSED_ARGUMENTS})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main GTest::gmock)
  target_compile_definitions(${name} PRIVATE
    QZ_SOURCE_DIR="${CMAKE_SOURCE_DIR}" QZ_BINARY_DIR="${CMAKE_BINARY_DIR}" QZ_DRIVER_DIR="${QZ_DRIVER_DIR}")
  include(GoogleTest)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "QZ_DRIVER_DIR=${QZ_DRIVER_DIR}")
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
