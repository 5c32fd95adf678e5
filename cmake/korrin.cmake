# Helpers shared by every package directory.
#
#   korrin_library(<target> SOURCES ... [DEPS ...])
#   korrin_test(<target> SOURCES ... [DEPS ...] [LABELS ...])
#
# Libraries are static; every source includes from the repository root ("platform/errors/error.h").

# In a fuzz build every library is compiled with libFuzzer's coverage instrumentation: a fuzzer's
# guidance comes from the code it reaches, which lives in the libraries, not in its own source.
function(korrin_fuzz_coverage name)
  if(KORRIN_FUZZ)
    target_compile_options(${name} PRIVATE -fsanitize=fuzzer-no-link)
  endif()
endfunction()

function(korrin_library name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} STATIC ${A_SOURCES})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR}/gen)
  target_link_libraries(${name} PUBLIC ${A_DEPS})
  korrin_fuzz_coverage(${name})
endfunction()

function(korrin_test name)
  if(NOT KORRIN_TESTS)
    return()
  endif()
  cmake_parse_arguments(A "" "" "SOURCES;DEPS;LABELS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR}/gen)
  target_link_libraries(${name} PRIVATE ${A_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  # Test code is mostly test-framework expansions: optimising it and writing its debug information
  # costs two thirds of a release build's compile time and buys nothing. The code under test keeps
  # the build type's flags.
  target_compile_options(${name} PRIVATE $<$<CONFIG:RelWithDebInfo,Release>:-O0 -g0>)
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES
    ENVIRONMENT "KORRIN_SOURCE_DIR=${CMAKE_SOURCE_DIR};KORRIN_BINARY_DIR=${CMAKE_BINARY_DIR}"
    TIMEOUT 600)
  if(A_LABELS)
    set_tests_properties(${name} PROPERTIES LABELS "${A_LABELS}")
  endif()
endfunction()

# korrin_fuzzer(<name> SOURCES ... [DEPS ...])
#
# A libFuzzer target: the sources define LLVMFuzzerTestOneInput. With KORRIN_FUZZ (clang) it is
# built as a fuzzer, bin/fuzz/<name>. In every test build the same sources are also linked with a
# small driver that replays the seed corpus (testdata/fuzz/<name>/ beside the sources) and each
# file given on its command line, and the replay is registered as a test.
function(korrin_fuzzer name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
  set(corpus ${CMAKE_CURRENT_SOURCE_DIR}/testdata/fuzz/${name})
  if(KORRIN_FUZZ)
    add_executable(${name} ${A_SOURCES})
    target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    target_link_libraries(${name} PRIVATE ${A_DEPS})
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin/fuzz)
    file(WRITE ${CMAKE_BINARY_DIR}/bin/fuzz/${name}.corpus "${corpus}\n")
  endif()
  if(KORRIN_TESTS)
    add_executable(${name}_replay ${A_SOURCES} ${CMAKE_SOURCE_DIR}/cmake/fuzz_replay_main.cc)
    target_link_libraries(${name}_replay PRIVATE ${A_DEPS})
    add_test(NAME ${name}_replay COMMAND ${name}_replay ${corpus})
  endif()
endfunction()

# korrin_proto(<target> PROTOS a.proto ... [DEPS ...])
#
# Compiles the .proto files (paths relative to the repository root's proto/ directory) into a
# library; headers land in <build>/gen and are included as "proto/<name>.pb.h".
function(korrin_proto name)
  cmake_parse_arguments(A "" "" "PROTOS;DEPS" ${ARGN})
  set(srcs "")
  foreach(p IN LISTS A_PROTOS)
    get_filename_component(base ${p} NAME_WE)
    set(out_cc ${CMAKE_BINARY_DIR}/gen/proto/${base}.pb.cc)
    set(out_h ${CMAKE_BINARY_DIR}/gen/proto/${base}.pb.h)
    add_custom_command(
      OUTPUT ${out_cc} ${out_h}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/gen/proto
      COMMAND ${KORRIN_PROTOC} --proto_path=${CMAKE_SOURCE_DIR} --cpp_out=${CMAKE_BINARY_DIR}/gen
              ${CMAKE_SOURCE_DIR}/proto/${p}
      DEPENDS ${CMAKE_SOURCE_DIR}/proto/${p}
      COMMENT "protoc proto/${p}")
    list(APPEND srcs ${out_cc})
  endforeach()
  add_library(${name} STATIC ${srcs})
  target_include_directories(${name} PUBLIC ${CMAKE_BINARY_DIR}/gen)
  target_link_libraries(${name} PUBLIC korrin_dep_protobuf ${A_DEPS})
  # Generated code is not ours to warn about.
  target_compile_options(${name} PRIVATE -w)
  korrin_fuzz_coverage(${name})
endfunction()
