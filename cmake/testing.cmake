find_package(GTest REQUIRED)
include(GoogleTest)
include(CheckLinkerFlag)
# Every test executable links most of the program: gold does it
# in half the CPU time of the default linker.
check_linker_flag(CXX -fuse-ld=gold QOV_LINKER_GOLD)
# Test files compiled together, at most this many at a time; 1 compiles each alone.
set(QOV_TEST_BATCH_SIZE 8 CACHE STRING "Test files compiled as one unit")

# qov_test(<name> SOURCES <files...> LIBS <targets...>)
# One GoogleTest executable; every TEST becomes its own CTest case.
function(qov_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} qov_test_support GTest::gtest GTest::gmock qov_test_main)
  # Every test links most of the program; debug info in each would take
  # gigabytes. The objects keep theirs for a debugger build.
  target_link_options(${name} PRIVATE -Wl,--strip-debug)
  if(QOV_LINKER_GOLD AND NOT QOV_FUZZ)
    target_link_options(${name} PRIVATE -fuse-ld=gold)
  endif()
  # Tests find their fixtures beside __FILE__; a compiler cache that passes
  # sources by relative path must not make that path relative.
  target_compile_options(${name} PRIVATE -fmacro-prefix-map=../=${PROJECT_SOURCE_DIR}/)
  # The same reason keeps a cache shared by several checkouts from handing
  # one checkout's test objects, and so its fixture paths, to another.
  target_compile_definitions(${name} PRIVATE QOV_TEST_CHECKOUT="${PROJECT_SOURCE_DIR}")
  # Optimising and describing test bodies in full is most of their compile
  # time; the program's own code keeps its flags in its libraries.
  target_compile_options(${name} PRIVATE $<$<CONFIG:RelWithDebInfo>:-O1 -g1>)
  # The test files of a folder parse the same program headers, most of their
  # compile time; compiled in batches they parse them once per batch.
  set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${QOV_TEST_BATCH_SIZE})
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)
endfunction()

# qov_fuzz_target(<name> SOURCE <file> LIBS <targets...>)
# <file> defines LLVMFuzzerTestOneInput. The fuzz-style GoogleTest drives the
# same entry point with mutated inputs; with QOV_FUZZ on a clang build it also
# becomes a real libFuzzer executable.
function(qov_fuzz_target name)
  cmake_parse_arguments(ARG "" "SOURCE" "LIBS" ${ARGN})
  if(QOV_FUZZ)
    add_executable(${name} ${ARG_SOURCE})
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    target_link_libraries(${name} PRIVATE ${ARG_LIBS})
  endif()
endfunction()

# qov_test_folder(LIBS <targets...> [OWN_PROGRAM <files...>])
# Every <name>_test.cpp of the calling folder goes into the one test
# executable <folder>_tests: a link of most of the program per folder, not per
# file. A file in OWN_PROGRAM, whose global test environment settles state
# for the whole process, becomes the executable <folder>_<name> instead.
# A <name>_fuzz.cpp defines LLVMFuzzerTestOneInput; it is compiled into
# the same executable under a name of its own and, with QOV_FUZZ, into a
# libFuzzer target of its own.
function(qov_test_folder)
  cmake_parse_arguments(ARG "" "" "LIBS;OWN_PROGRAM" ${ARGN})
  file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR}/tests ${CMAKE_CURRENT_SOURCE_DIR})
  string(REPLACE "/" "_" prefix "${rel}")
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  foreach(own ${ARG_OWN_PROGRAM})
    get_filename_component(stem ${own} NAME_WE)
    set(own ${CMAKE_CURRENT_SOURCE_DIR}/${own})
    list(REMOVE_ITEM tests ${own})
    qov_test(${prefix}_${stem} SOURCES ${own} LIBS ${ARG_LIBS})
  endforeach()
  set(sources ${tests})
  foreach(test_file ${tests})
    get_filename_component(stem ${test_file} NAME_WE)
    if(stem MATCHES "^(.*)_fuzz_test$")
      set(entry ${CMAKE_CURRENT_SOURCE_DIR}/${CMAKE_MATCH_1}_fuzz.cpp)
      list(APPEND sources ${entry})
      # Several entry points share one executable; the libFuzzer target keeps
      # the name libFuzzer calls.
      set_property(SOURCE ${test_file} ${entry} APPEND PROPERTY COMPILE_DEFINITIONS
        "$<$<STREQUAL:$<TARGET_PROPERTY:NAME>,${prefix}_tests>:LLVMFuzzerTestOneInput=${stem}_entry>")
      qov_fuzz_target(${prefix}_${CMAKE_MATCH_1}_fuzzer SOURCE ${entry} LIBS ${ARG_LIBS})
    endif()
  endforeach()
  if(sources)
    qov_test(${prefix}_tests SOURCES ${sources} LIBS ${ARG_LIBS})
  endif()
endfunction()
