# Fuzzing: every tests/fuzz/fuzz_*.cpp built with clang's libFuzzer and sanitizers and run for a bounded
# time by run_fuzz.sh. Seconds per target: the cache value TAVREL_FUZZ_SECONDS when set, else the
# FUZZ_SECONDS environment variable of the test run, else 60. Each run builds in its own folder under
# the build tree (the corpus grown there is kept between runs), so it runs beside the other tests.
set(TAVREL_FUZZ_SECONDS "" CACHE STRING "Seconds each fuzz target runs under CTest (empty: FUZZ_SECONDS or 60)")
file(GLOB _fuzz_targets CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/fuzz_*.cpp)
list(LENGTH _fuzz_targets _fuzz_count)
set(_fuzz_env "FUZZ_OUT=${CMAKE_BINARY_DIR}/fuzz")
set(_fuzz_seconds 60)
if(TAVREL_FUZZ_SECONDS)
  set(_fuzz_seconds ${TAVREL_FUZZ_SECONDS})
  list(APPEND _fuzz_env "FUZZ_SECONDS=${TAVREL_FUZZ_SECONDS}")
elseif(DEFINED ENV{FUZZ_SECONDS})
  set(_fuzz_seconds $ENV{FUZZ_SECONDS})
endif()
# Building each target takes up to a few minutes on a slow machine; the timeout leaves room for that.
math(EXPR _fuzz_timeout "${_fuzz_count} * (${_fuzz_seconds} + 180) + 300")
add_test(NAME fuzz_run COMMAND ${CMAKE_CURRENT_LIST_DIR}/run_fuzz.sh)
set_tests_properties(fuzz_run PROPERTIES LABELS fuzz TIMEOUT ${_fuzz_timeout} ENVIRONMENT "${_fuzz_env}")
