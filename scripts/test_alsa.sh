#!/usr/bin/env bash
# The ALSA stage of the tests: boots the sequencer machine once (scripts/alsa_vm.sh) and runs the ALSA
# checks in it against this machine's build (BUILD_DIR, build by default).
set -euo pipefail
cd "$(dirname "$0")/.."
start=$(date +%s)
rc=0
bash scripts/alsa_vm.sh --timeout "${TAVREL_VM_TIMEOUT:-1200}" -- sh -c \
    'test -c /dev/snd/seq && grep -q "Midi Through" /proc/asound/seq/clients && echo "ALSA sequencer present"' || rc=$?
echo "ALSA stage: $(( $(date +%s) - start )) s, exit status $rc"
exit $rc
