#!/usr/bin/env bash
# The unit tests once under AddressSanitizer with leak checking and UndefinedBehaviorSanitizer, built in
# their own folder (${SANITIZE_BUILD_DIR:-build-sanitize}). The JACK end-to-end tests, the start of the
# program under Xvfb and the fuzzing (which has its own sanitizers) stay out. Prints the stage's time.
set -euo pipefail
cd "$(dirname "$0")/.."
start=$(date +%s)
dir=${SANITIZE_BUILD_DIR:-build-sanitize}
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTAVREL_SANITIZE=ON "$@" >/dev/null
# Only the unit test programs (every test without the jack, fuzz, x11 or script label is one program of
# that name): the editor, the benchmarks, the JACK programs and the checks run by scripts (the product's
# files, the generated forms) are not run here.
mapfile -t targets < <(cd "$dir" && ctest -N -LE 'jack|fuzz|x11|script' | sed -n 's/^ *Test *#[0-9]*: *//p')
cmake --build "$dir" -j "$(nproc)" --target "${targets[@]}"
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:${ASAN_OPTIONS:-}"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:${UBSAN_OPTIONS:-}"
rc=0
(cd "$dir" && ctest --output-on-failure -j "$(nproc)" --timeout 900 -LE 'jack|fuzz|x11|script') || rc=$?
echo "sanitizer stage: $(( $(date +%s) - start )) s"
exit $rc
