# Third-party dependencies, all from Debian packages.
#
# libgit2, OpenSSL's libcrypto and zlib are linked as shared libraries (libgit2 loads libcrypto anyway;
# a second, static copy of OpenSSL in one process is a fault waiting to happen). gRPC, abseil, upb,
# c-ares, protobuf, RE2 and OpenTracing are linked from their static archives inside one linker group:
# mapping dozens of their shared objects costs more at every process start than the whole run of a
# short request.

find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(OpenSSL 3 REQUIRED COMPONENTS Crypto)
find_package(GTest REQUIRED)
if(KORRIN_BENCHMARKS)
  find_package(benchmark REQUIRED)
endif()

pkg_check_modules(LIBGIT2 REQUIRED IMPORTED_TARGET libgit2)
add_library(korrin_dep_git2 INTERFACE)
target_link_libraries(korrin_dep_git2 INTERFACE PkgConfig::LIBGIT2)

add_library(korrin_dep_crypto INTERFACE)
target_link_libraries(korrin_dep_crypto INTERFACE OpenSSL::Crypto)

pkg_check_modules(ZLIB REQUIRED IMPORTED_TARGET zlib)
add_library(korrin_dep_zlib INTERFACE)
target_link_libraries(korrin_dep_zlib INTERFACE PkgConfig::ZLIB)

# JSON and TOML serve only the configuration entries' codec (internal_korrin_config_codec), which
# no executable of this repository links. nlohmann-json is header-only. Debian's toml++ comes as a
# shared library built with exceptions, but its headers carry the whole implementation: the codec
# compiles it into its one source file, without exceptions (parse errors are returned), so no binary
# gains a shared object and the sanitizer builds instrument the parser too. The pkg-config flags,
# which select the shared library, are deliberately not used.
find_package(nlohmann_json 3.11 CONFIG REQUIRED)
add_library(korrin_dep_json INTERFACE)
target_link_libraries(korrin_dep_json INTERFACE nlohmann_json::nlohmann_json)

pkg_check_modules(TOMLPLUSPLUS REQUIRED tomlplusplus>=3.3)
add_library(korrin_dep_toml INTERFACE)
target_include_directories(korrin_dep_toml SYSTEM INTERFACE ${TOMLPLUSPLUS_INCLUDE_DIRS})
target_compile_definitions(korrin_dep_toml INTERFACE TOML_HEADER_ONLY=1 TOML_EXCEPTIONS=0)
# toml++'s table of the blanks outside ASCII answers most of U+00A1..U+0499, U+2C5E..U+3057 and
# U+FB26..U+FEFE with a branch marked unreachable, and its parser does ask about them: after a
# line-ending backslash in a multi-line string, which any text may follow, and where it looks for
# the end of a value. The compilers make the mark "not a blank", the right answer, which the
# codec's tests pin; UndefinedBehaviorSanitizer would stop there instead, so its check of that mark
# is off in the files that compile the parser, and the sanitizer builds test and fuzz them all.
if(KORRIN_SANITIZE MATCHES "undefined")
  target_compile_options(korrin_dep_toml INTERFACE -fno-sanitize=unreachable)
endif()

find_program(KORRIN_PROTOC protoc REQUIRED)
find_program(KORRIN_GRPC_CPP_PLUGIN grpc_cpp_plugin)

# Turns the -l flags of pkg-config --static into full paths of static archives where one exists;
# system libraries (and the ones kept shared on purpose) stay as -l flags.
function(korrin_static_group out_var)
  execute_process(COMMAND ${PKG_CONFIG_EXECUTABLE} --static --libs ${ARGN}
    OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  separate_arguments(flags UNIX_COMMAND "${flags}")
  set(archives "")
  set(shared "")
  set(keep_shared ssl crypto z dl rt m pthread atomic)
  foreach(flag IN LISTS flags)
    if(flag MATCHES "^-l(.+)$")
      set(lib ${CMAKE_MATCH_1})
      list(FIND keep_shared ${lib} idx)
      find_file(archive_${lib} lib${lib}.a PATHS /usr/lib/${CMAKE_LIBRARY_ARCHITECTURE} /usr/lib NO_DEFAULT_PATH)
      if(idx EQUAL -1 AND archive_${lib})
        list(FIND archives ${archive_${lib}} seen)
        if(seen EQUAL -1)
          list(APPEND archives ${archive_${lib}})
        endif()
      else()
        list(FIND shared ${flag} seen)
        if(seen EQUAL -1)
          list(APPEND shared ${flag})
        endif()
      endif()
    endif()
  endforeach()
  set(${out_var} "-Wl,--start-group" ${archives} "-Wl,--end-group" ${shared} PARENT_SCOPE)
endfunction()

korrin_static_group(korrin_grpc_group grpc++ protobuf re2)
find_file(korrin_opentracing_archive libopentracing.a PATHS /usr/lib/${CMAKE_LIBRARY_ARCHITECTURE} REQUIRED NO_DEFAULT_PATH)

# One target for the whole static group, so that every binary gets it once and in one piece.
add_library(korrin_dep_static INTERFACE)
target_link_libraries(korrin_dep_static INTERFACE ${korrin_opentracing_archive} ${korrin_grpc_group}
  OpenSSL::Crypto Threads::Threads)

# Aliases by purpose; they all resolve to the same group.
add_library(korrin_dep_re2 INTERFACE)
target_link_libraries(korrin_dep_re2 INTERFACE korrin_dep_static)
add_library(korrin_dep_protobuf INTERFACE)
target_link_libraries(korrin_dep_protobuf INTERFACE korrin_dep_static)
add_library(korrin_dep_grpc INTERFACE)
target_link_libraries(korrin_dep_grpc INTERFACE korrin_dep_static)
add_library(korrin_dep_opentracing INTERFACE)
target_link_libraries(korrin_dep_opentracing INTERFACE korrin_dep_static)
