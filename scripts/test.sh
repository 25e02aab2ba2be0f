#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test; then the unit tests once more under the
# sanitizers, in a second build folder.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
bash scripts/build.sh
rc=0
(cd "${BUILD_DIR:-build}" && ctest --output-on-failure -j "$(nproc)" --timeout 600) || rc=$?
# The ALSA sequencer exists only inside a virtual machine here: its tests run there, in one boot.
bash scripts/test_alsa.sh || rc=$?
bash scripts/sanitize.sh || rc=$?
exit $rc
