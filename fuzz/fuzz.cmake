# Fuzzing the strict JSON reader with libFuzzer. The target is compiled by clang in a
# custom command of its own, so the normal build (g++ or clang) never depends on it: it is
# built only by the "fuzz" tests, which scripts/test.sh runs as a separate short step.
if(NOT TARNWICK_BUILD_TESTS)
  return()
endif()
find_program(TW_FUZZ_CLANGXX NAMES clang++ clang++-14)
if(NOT TW_FUZZ_CLANGXX)
  message(STATUS "clang++ not found: the JSON reader fuzz test is skipped")
  return()
endif()

set(_fuzz_dir "${CMAKE_BINARY_DIR}/fuzz")
set(_fuzz_bin "${_fuzz_dir}/json_reader_fuzz")
set(_fuzz_srcs
  "${CMAKE_SOURCE_DIR}/fuzz/json_reader_fuzz.cpp"
  "${CMAKE_SOURCE_DIR}/src/platform/json/reader.cpp"
  "${CMAKE_SOURCE_DIR}/src/platform/json/value.cpp"
  "${CMAKE_SOURCE_DIR}/src/platform/json/record.cpp"
  "${CMAKE_SOURCE_DIR}/src/platform/json/generic.cpp"
  "${CMAKE_SOURCE_DIR}/src/mojang/manifest.cpp"
  "${CMAKE_SOURCE_DIR}/src/mojang/version_json.cpp"
  "${CMAKE_SOURCE_DIR}/src/mojang/pack_meta.cpp")
file(GLOB _fuzz_headers CONFIGURE_DEPENDS
  "${CMAKE_SOURCE_DIR}/src/platform/json/*.h" "${CMAKE_SOURCE_DIR}/src/platform/core/*.h")
get_target_property(_fuzz_json_inc nlohmann_json::nlohmann_json INTERFACE_INCLUDE_DIRECTORIES)
set(_fuzz_inc "-I${CMAKE_SOURCE_DIR}/src")
foreach(_d IN LISTS _fuzz_json_inc)
  # NB: never /usr/include as -isystem: it breaks the C++ library's #include_next.
  if(_d AND NOT _d STREQUAL "/usr/include")
    list(APPEND _fuzz_inc "-isystem" "${_d}")
  endif()
endforeach()

add_custom_command(
  OUTPUT "${_fuzz_bin}"
  COMMAND "${CMAKE_COMMAND}" -E make_directory "${_fuzz_dir}/corpus"
  COMMAND "${TW_FUZZ_CLANGXX}" -std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined
          -fno-sanitize-recover=undefined ${_fuzz_inc} ${_fuzz_srcs} -o "${_fuzz_bin}"
  DEPENDS ${_fuzz_srcs} ${_fuzz_headers}
  COMMENT "Building the JSON reader fuzz target with clang"
  VERBATIM)
add_custom_target(fuzz_json_reader DEPENDS "${_fuzz_bin}")

add_test(NAME fuzz_json_reader_builds
  COMMAND "${CMAKE_COMMAND}" --build "${CMAKE_BINARY_DIR}" --target fuzz_json_reader)
# A build, not a measurement: on a small machine it runs at a low priority beside the other
# test stages and can take many minutes.
set_tests_properties(fuzz_json_reader_builds PROPERTIES LABELS fuzz FIXTURES_SETUP fuzz_json_reader_bin
  TIMEOUT 2400)

# New inputs go to the build folder's corpus; the committed seeds are only read.
add_test(NAME fuzz_json_reader_never_crashes_or_hangs
  COMMAND "${_fuzz_bin}" -max_total_time=20 -timeout=10 -rss_limit_mb=2048 -max_len=65536
          "-dict=${CMAKE_SOURCE_DIR}/fuzz/json.dict" "${_fuzz_dir}/corpus" "${CMAKE_SOURCE_DIR}/fuzz/corpus/json")
set_tests_properties(fuzz_json_reader_never_crashes_or_hangs PROPERTIES LABELS fuzz
  FIXTURES_REQUIRED fuzz_json_reader_bin TIMEOUT 120)
