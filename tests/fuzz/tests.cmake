# Fuzzing: every tests/fuzz/fuzz_*.cpp built with clang's libFuzzer and sanitizers and run for a bounded
# time by run_fuzz.sh, one CTest entry per target (named as the target), so that the targets run side by
# side and beside the other tests. Each starts from its committed seeds (tests/fuzz/corpus/<name>) and
# the corpus grown by earlier runs in its own folder under the build tree.
#
# Seconds per target: the cache value TAVREL_FUZZ_SECONDS when set, else the FUZZ_SECONDS environment
# variable of the test run, else the target's own "// fuzz-seconds: N" line (about where its coverage
# stops growing from the seeds), else 60. Longer runs by hand: FUZZ_SECONDS=600 ctest -L fuzz (configure
# with the same FUZZ_SECONDS, or set TAVREL_FUZZ_SECONDS, so that the time-out leaves room for them).
set(TAVREL_FUZZ_SECONDS "" CACHE STRING "Seconds each fuzz target runs under CTest (empty: FUZZ_SECONDS or the target's own)")
file(GLOB _fuzz_targets CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/fuzz_*.cpp)
foreach(_src ${_fuzz_targets})
  get_filename_component(_name ${_src} NAME_WE)
  set(_env "FUZZ_OUT=${CMAKE_BINARY_DIR}/fuzz" "FUZZ_TARGETS=${_name}")
  if(TAVREL_FUZZ_SECONDS)
    set(_seconds ${TAVREL_FUZZ_SECONDS})
    list(APPEND _env "FUZZ_SECONDS=${TAVREL_FUZZ_SECONDS}")
  elseif(DEFINED ENV{FUZZ_SECONDS})
    set(_seconds $ENV{FUZZ_SECONDS})
  else()
    file(STRINGS ${_src} _line REGEX "^// *fuzz-seconds: *[0-9]+" LIMIT_COUNT 1)
    string(REGEX REPLACE "^// *fuzz-seconds: *([0-9]+).*" "\\1" _seconds "${_line}")
    if(NOT _seconds)
      set(_seconds 60)
    endif()
  endif()
  # Building a target takes up to a few minutes on a slow machine; the time-out leaves room for that.
  math(EXPR _timeout "${_seconds} + 300")
  add_test(NAME ${_name} COMMAND ${CMAKE_CURRENT_LIST_DIR}/run_fuzz.sh)
  # The cost starts the longest runs first, so that the short tests fill the other cores meanwhile.
  set_tests_properties(${_name} PROPERTIES LABELS fuzz TIMEOUT ${_timeout} COST ${_timeout}
    ENVIRONMENT "${_env}")
endforeach()
