find_package(GTest REQUIRED)
include(GoogleTest)

# qov_test(<name> SOURCES <files...> LIBS <targets...>)
# One GoogleTest executable; every TEST becomes its own CTest case.
function(qov_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} qov_test_support GTest::gtest GTest::gmock GTest::gtest_main)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)
endfunction()

# qov_fuzz_target(<name> SOURCE <file> LIBS <targets...>)
# <file> defines LLVMFuzzerTestOneInput. The fuzz-style GoogleTest drives the
# same entry point with mutated inputs; with QOV_FUZZ on a clang build it also
# becomes a real libFuzzer executable.
function(qov_fuzz_target name)
  cmake_parse_arguments(ARG "" "SOURCE" "LIBS" ${ARGN})
  if(QOV_FUZZ AND CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    add_executable(${name} ${ARG_SOURCE})
    target_compile_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
    target_link_libraries(${name} PRIVATE ${ARG_LIBS})
  endif()
endfunction()
