#!/usr/bin/env bash
# Runs a program on the ALSA sequencer: inside the test machine (scripts/alsa_vm.sh), never on a desktop's
# own sequencer. Forces RtMidi's ALSA back end for the program and its peers, runs the program with its
# own HOME (run_isolated.sh), and stops every peer it started however it ends.
#
#   run_with_alsa.sh [--peer PATH] program [args...]
# --peer: exported as TAVREL_TEST_PEER for the program, which starts its peers itself and writes each
#         peer's process id into TAVREL_PEER_PIDS (one a line).
set -u
here=$(cd "$(dirname "$0")" && pwd)
peer=""
if [ "${1:-}" = "--peer" ]; then peer=$2; shift 2; fi
[ $# -ge 1 ] || { echo "usage: $0 [--peer PATH] program [args...]" >&2; exit 2; }
if [ -z "${TAVREL_IN_VM:-}" ] || [ ! -c /dev/snd/seq ]; then
    echo "run_with_alsa: these tests run only in the test machine with its ALSA sequencer: bash scripts/test_alsa.sh" >&2
    exit 1
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/tavrel-alsa.XXXXXX")
export TAVREL_MIDI_BACKEND=alsa
export TAVREL_PEER_PIDS="$work/peers"
: >"$TAVREL_PEER_PIDS"
[ -n "$peer" ] && export TAVREL_TEST_PEER=$peer
prog_pid=""
stop() {
    local pid
    [ -n "$prog_pid" ] && kill "$prog_pid" 2>/dev/null
    while read -r pid; do
        [ -n "$pid" ] && kill "$pid" 2>/dev/null
    done <"$TAVREL_PEER_PIDS"
    rm -rf "$work"
}
trap stop EXIT
trap 'exit 130' INT TERM

"$here/../run_isolated.sh" "$@" &
prog_pid=$!
wait "$prog_pid"
rc=$?
prog_pid=""
exit $rc
