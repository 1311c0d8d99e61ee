find_package(GTest REQUIRED)
include(GoogleTest)
include(CheckLinkerFlag)
# Hundreds of test executables each link most of the program: gold does it
# in half the CPU time of the default linker.
check_linker_flag(CXX -fuse-ld=gold QOV_LINKER_GOLD)

# qov_test(<name> SOURCES <files...> LIBS <targets...>)
# One GoogleTest executable; every TEST becomes its own CTest case.
function(qov_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} qov_test_support GTest::gtest GTest::gmock GTest::gtest_main)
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

# qov_test_folder(LIBS <targets...>)
# Every <name>_test.cpp of the calling folder becomes the test executable
# <folder>_<name>. A <name>_fuzz.cpp defines LLVMFuzzerTestOneInput; it is
# compiled into <name>_fuzz_test.cpp's executable and, with QOV_FUZZ, into a
# libFuzzer target of its own.
function(qov_test_folder)
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR}/tests ${CMAKE_CURRENT_SOURCE_DIR})
  string(REPLACE "/" "_" prefix "${rel}")
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  foreach(test_file ${tests})
    get_filename_component(stem ${test_file} NAME_WE)
    set(sources ${test_file})
    if(stem MATCHES "^(.*)_fuzz_test$")
      list(APPEND sources ${CMAKE_CURRENT_SOURCE_DIR}/${CMAKE_MATCH_1}_fuzz.cpp)
      qov_fuzz_target(${prefix}_${CMAKE_MATCH_1}_fuzzer
        SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/${CMAKE_MATCH_1}_fuzz.cpp LIBS ${ARG_LIBS})
    endif()
    qov_test(${prefix}_${stem} SOURCES ${sources} LIBS ${ARG_LIBS})
  endforeach()
endfunction()
