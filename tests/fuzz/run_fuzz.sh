#!/usr/bin/env bash
# Builds every tests/fuzz/fuzz_*.cpp as a libFuzzer program and runs each for a bounded time.
#
# A target names the sources it needs (paths relative to the repository root) in a header comment line
#   // fuzz-sources: device/VeskCodec.cpp device/Other.cpp
# and, when it needs Qt, the pkg-config modules whose flags it compiles with:
#   // fuzz-pkg-config: Qt6Core
# and may name the seconds it runs for when FUZZ_SECONDS does not say (about where its coverage stops
# growing from its seeds):
#   // fuzz-seconds: 30
# Adding a target is adding such a file; nothing here changes.
#
# Environment: FUZZ_SECONDS (per target; default the target's fuzz-seconds, else 60), FUZZ_OUT (build and
# run folder, default a new temporary folder), FUZZ_TARGETS (space-separated target names, default all),
# CXX (default clang++).
# Fails when a target does not build or when the fuzzer reports a crash, a leak or a sanitizer error.
set -uo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
cxx=${CXX_FUZZ:-clang++}
out=${FUZZ_OUT:-}
if [ -z "$out" ]; then
    out=$(mktemp -d "${TMPDIR:-/tmp}/tavrel-fuzz.XXXXXX")
fi
mkdir -p "$out"

if ! command -v "$cxx" >/dev/null 2>&1; then
    echo "run_fuzz: $cxx not found (install clang and libclang-rt-14-dev)" >&2
    exit 1
fi

flags=(-std=c++17 -g -O1 -fno-omit-frame-pointer -fsanitize=fuzzer,address,undefined
       -fno-sanitize-recover=all -I"$root")

targets=()
if [ -n "${FUZZ_TARGETS:-}" ]; then
    for t in $FUZZ_TARGETS; do targets+=("$here/$t.cpp"); done
else
    for f in "$here"/fuzz_*.cpp; do [ -e "$f" ] && targets+=("$f"); done
fi
if [ ${#targets[@]} -eq 0 ]; then
    echo "run_fuzz: no fuzz targets found in $here" >&2
    exit 1
fi

# Header comment value of a key ("// key: value"), joined over every line that has it.
header_value() { sed -n "s|^// *$2: *||p" "$1" | tr '\n' ' '; }

failed=0
for src in "${targets[@]}"; do
    name=$(basename "$src" .cpp)
    if [ ! -f "$src" ]; then
        echo "run_fuzz: $src not found" >&2; failed=1; continue
    fi
    sources=()
    for s in $(header_value "$src" fuzz-sources); do sources+=("$root/$s"); done
    extra=()
    modules=$(header_value "$src" fuzz-pkg-config)
    if [ -n "${modules// /}" ]; then
        # shellcheck disable=SC2207
        extra=($(pkg-config --cflags --libs $modules)) || { echo "run_fuzz: pkg-config $modules failed" >&2; failed=1; continue; }
        extra+=(-fPIC)
    fi

    seconds=${FUZZ_SECONDS:-$(header_value "$src" fuzz-seconds | tr -d ' ')}
    seconds=${seconds:-60}

    work="$out/$name"
    # The corpus grown by earlier runs in the same folder is kept; the program and artifacts are not.
    rm -rf "$work/artifacts" "${work:?}/$name"
    mkdir -p "$work/corpus" "$work/artifacts"
    echo "== $name: building"
    if ! "$cxx" "${flags[@]}" "$src" "${sources[@]}" "${extra[@]}" -o "$work/$name" >"$work/build.log" 2>&1; then
        cat "$work/build.log" >&2
        echo "run_fuzz: $name did not build" >&2
        failed=1
        continue
    fi
    # Seed corpus committed beside the target, if any; the working corpus stays in the run folder.
    seeds=()
    [ -d "$here/corpus/$name" ] && seeds+=("$here/corpus/$name")

    echo "== $name: fuzzing for ${seconds}s"
    (cd "$work" && ASAN_OPTIONS="abort_on_error=0:detect_leaks=1:${ASAN_OPTIONS:-}" \
        UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:${UBSAN_OPTIONS:-}" \
        "./$name" -max_len=4096 -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
            -print_final_stats=1 -artifact_prefix="$work/artifacts/" "$work/corpus" "${seeds[@]}" \
            >"$work/fuzz.log" 2>&1)
    rc=$?
    if [ $rc -ne 0 ] || grep -q -E "ERROR: (AddressSanitizer|LeakSanitizer|libFuzzer)|runtime error:" "$work/fuzz.log"; then
        tail -n 60 "$work/fuzz.log" >&2
        echo "run_fuzz: $name FAILED (exit $rc); inputs kept in $work/artifacts" >&2
        failed=1
    else
        grep -E "stat::number_of_executed_runs|cov: " "$work/fuzz.log" | tail -n 2
        echo "== $name: passed"
    fi
done

if [ $failed -eq 0 ] && [ -z "${FUZZ_OUT:-}" ] && [ -z "${FUZZ_KEEP:-}" ]; then
    rm -rf "$out"
fi
exit $failed
