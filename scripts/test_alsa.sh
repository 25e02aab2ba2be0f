#!/usr/bin/env bash
# The ALSA stage of the tests: boots the sequencer machine once (scripts/alsa_vm.sh) and runs every ALSA
# end-to-end test in it, against this machine's build (BUILD_DIR, build by default; build it first).
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(cd "${BUILD_DIR:-build}" && pwd)
[ -f "$build/alsa-tests/CTestTestfile.cmake" ] || { echo "ALSA stage: no build in $build (scripts/build.sh)" >&2; exit 1; }
start=$(date +%s)
rc=0
bash scripts/alsa_vm.sh --timeout "${TAVREL_VM_TIMEOUT:-2400}" -- \
    ctest --test-dir "$build/alsa-tests" --output-on-failure --no-tests=error ${TAVREL_ALSA_CTEST_ARGS:-} || rc=$?
echo "ALSA stage: $(( $(date +%s) - start )) s, exit status $rc"
exit $rc
