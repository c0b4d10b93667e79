# aircaster_test_program(TARGET): what every unit-test program shares. The tests' own code is
# built for a quick build: it is seldom hot (the code under test keeps the build type's
# optimisation), and line tables are enough for a failure's trace or a sanitizer's report. The
# test framework and the standard headers most tests include are compiled once per program
# rather than once per file.
function(aircaster_test_program target)
  target_link_libraries(${target} PRIVATE test_support GTest::gtest GTest::gmock)
  target_compile_definitions(${target} PRIVATE AIRCASTER_BIN_DIR="${CMAKE_BINARY_DIR}/bin"
                             AIRCASTER_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  target_compile_options(${target} PRIVATE $<$<CONFIG:RelWithDebInfo,Release>:-Og -g1>
                         $<$<AND:$<CONFIG:Debug>,$<BOOL:${AIRCASTER_SANITIZE}>>:-g1>)
  target_precompile_headers(${target} PRIVATE <gtest/gtest.h> <atomic> <chrono> <filesystem>
                            <fstream> <functional> <sstream> <string> <thread> <vector>)
endfunction()

# aircaster_module(NAME DEPS... [SUBDIRS...]): one static library per source folder.
# Every *.cpp of the folder (and of the subfolders named by SUBDIRS) except *_test.cpp
# and *_fuzz.cpp goes into the library ac_NAME; the *_test.cpp files form the test
# program NAME_tests (with the shared test_support library of src/testing); each *_fuzz.cpp becomes a libFuzzer program when AIRCASTER_FUZZ is on.
function(aircaster_module name)
  cmake_parse_arguments(M "" "" "DEPS;TEST_DEPS;SUBDIRS" ${ARGN})
  file(GLOB all_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  foreach(sub ${M_SUBDIRS})
    file(GLOB sub_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${sub}/*.cpp)
    list(APPEND all_sources ${sub_sources})
  endforeach()
  set(lib_sources "")
  set(test_sources "")
  set(fuzz_sources "")
  foreach(f ${all_sources})
    if(f MATCHES "_test\\.cpp$")
      list(APPEND test_sources ${f})
    elseif(f MATCHES "_fuzz\\.cpp$")
      list(APPEND fuzz_sources ${f})
    else()
      list(APPEND lib_sources ${f})
    endif()
  endforeach()
  if(lib_sources)
    add_library(ac_${name} STATIC ${lib_sources})
    # The standard headers nearly every file includes are compiled once per library.
    target_precompile_headers(ac_${name} PRIVATE <algorithm> <atomic> <chrono> <cstring> <functional>
                              <memory> <mutex> <optional> <string> <thread> <vector>)
  else()
    add_library(ac_${name} INTERFACE)
  endif()
  get_target_property(kind ac_${name} TYPE)
  if(kind STREQUAL "INTERFACE_LIBRARY")
    target_include_directories(ac_${name} INTERFACE ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(ac_${name} INTERFACE ${M_DEPS})
  else()
    target_include_directories(ac_${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(ac_${name} PUBLIC ${M_DEPS})
  endif()
  set(with_tests ${AIRCASTER_TESTS})
  if(AIRCASTER_TEST_MODULES AND NOT name IN_LIST AIRCASTER_TEST_MODULES)
    set(with_tests OFF)
  endif()
  if(with_tests AND test_sources)
    add_executable(${name}_tests ${test_sources})
    target_link_libraries(${name}_tests PRIVATE ac_${name} ${M_TEST_DEPS} GTest::gtest_main)
    aircaster_test_program(${name}_tests)
    gtest_discover_tests(${name}_tests DISCOVERY_TIMEOUT 60 PROPERTIES LABELS unit)
  endif()
  if(AIRCASTER_FUZZ)
    foreach(f ${fuzz_sources})
      get_filename_component(fname ${f} NAME_WE)
      add_executable(${fname} ${f})
      target_link_libraries(${fname} PRIVATE ac_${name})
      target_link_options(${fname} PRIVATE -fsanitize=fuzzer)
      set_property(GLOBAL APPEND PROPERTY AIRCASTER_FUZZERS ${fname})
    endforeach()
  endif()
endfunction()
