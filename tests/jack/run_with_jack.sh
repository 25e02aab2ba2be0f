#!/usr/bin/env bash
# Runs a program against a private JACK server: starts `jackd -S -d dummy` (synchronous: in the default
# asynchronous mode clients without realtime priority make the server skip cycles and lose MIDI) under a
# server name of its own ("tavrel-test-...", so it never meets another test's server), waits until it
# answers, runs the program with JACK_DEFAULT_SERVER set, and stops the server and every test peer on
# every exit.
#
# JACK 2 keeps its servers in a machine-wide registry of 8 slots (/dev/shm/jack-shm-registry); a server
# that dies on SIGKILL keeps its slot until a server of the same name starts again. As root, all of this
# runs in a mount namespace of its own with a private /dev/shm, so the machine's registry is never
# touched and whatever a test does to its server goes with the namespace. Elsewhere (not root, or no
# namespace to be had) the machine's registry is used, and the slot of a server that was killed is freed
# at the end by starting a server of its name again and stopping it with SIGTERM (jack_registry.sh), and
# the files the server left in /dev/shm (its sockets, the semaphores of the clients it had) are removed.
# Every way out (the program's end, a failed start, Ctrl-C or SIGTERM, a second one while stopping) stops
# the server and the peers and removes the temporary folder.
#
#   run_with_jack.sh [--peer PATH] [--isolated] program [args...]
# --peer: exported as TAVREL_TEST_PEER for the program, which starts its peers itself and writes each
#         peer's process id into TAVREL_PEER_PIDS (one a line) so that they are stopped here too.
# --isolated: run the program through run_isolated.sh (own HOME and XDG folders).
# JACK_PERIOD: frames per cycle at 48 kHz (512 unless set); a cycle's MIDI buffer holds about 4 bytes a
# frame, so smaller periods leave less room for a cycle that comes late.
# TAVREL_JACK_SHM=shared: use the machine's /dev/shm (and registry) even as root.
# TAVREL_JACK_SERVER: the server's name (it must start with "tavrel-test-" and hold no "_", which JACK puts
# between the parts of its files' names); a new one unless set.
set -u
here=$(cd "$(dirname "$0")" && pwd)
if [ -z "${TAVREL_JACK_SHM:-}" ] && [ "$(id -u)" -eq 0 ] && unshare -m --propagation private true 2>/dev/null; then
    # The same process goes on in the new namespace (unshare and sh exec), so signals still reach it.
    exec unshare -m --propagation private sh -c \
        'if mount -t tmpfs -o size=512m,mode=1777 tmpfs /dev/shm; then TAVREL_JACK_SHM=private; else TAVREL_JACK_SHM=shared; fi
         export TAVREL_JACK_SHM; exec "$@"' sh bash "$0" "$@"
fi
peer=""
isolated=0
while [ $# -gt 0 ]; do
    case "$1" in
        --peer) peer=$2; shift 2 ;;
        --isolated) isolated=1; shift ;;
        *) break ;;
    esac
done
[ $# -ge 1 ] || { echo "usage: $0 [--peer PATH] [--isolated] program [args...]" >&2; exit 2; }
command -v jackd >/dev/null || { echo "run_with_jack: jackd not found (install jackd2)" >&2; exit 1; }

server=${TAVREL_JACK_SERVER:-tavrel-test-$$-$RANDOM}
case $server in
    *_*) echo "run_with_jack: a test server's name holds no \"_\"" >&2; exit 2 ;;
    tavrel-test-*) ;;
    *) echo "run_with_jack: a test server's name starts with tavrel-test-" >&2; exit 2 ;;
esac
export JACK_DEFAULT_SERVER=$server
export TAVREL_MIDI_BACKEND=jack  # never the machine's own ALSA sequencer
export JACK_NO_AUDIO_RESERVATION=1
[ -n "$peer" ] && export TAVREL_TEST_PEER=$peer
jackd_pid=""
prog_pid=""
work=""

stop() {
    # Nothing cuts the stop short: a Ctrl-C or SIGTERM meanwhile is passed over (the trap's exit would
    # end the script inside this EXIT trap, before the folder is removed).
    trap ':' INT TERM HUP
    local pid pids=()
    # The program still runs (a Ctrl-C, a signal): its process group goes, with what it started.
    [ -n "$prog_pid" ] && kill -- "-$prog_pid" 2>/dev/null
    if [ -n "$work" ] && [ -f "$TAVREL_PEER_PIDS" ]; then
        while read -r pid; do
            [ -n "$pid" ] && kill "$pid" 2>/dev/null && pids+=("$pid")
        done <"$TAVREL_PEER_PIDS"
    fi
    if [ -n "$jackd_pid" ]; then
        kill "$jackd_pid" 2>/dev/null
        for _ in $(seq 50); do kill -0 "$jackd_pid" 2>/dev/null || break; sleep 0.1; done
        kill -9 "$jackd_pid" 2>/dev/null
        wait "$jackd_pid" 2>/dev/null  # gone, not a zombie, before its namesake registers
    fi
    # The peers include the servers a test started again; none may be left when the slot is looked at.
    for pid in "${pids[@]}"; do
        for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
        kill -9 "$pid" 2>/dev/null
    done
    if [ -n "$prog_pid" ]; then
        for _ in $(seq 50); do kill -0 -- "-$prog_pid" 2>/dev/null || break; sleep 0.1; done
        kill -9 -- "-$prog_pid" 2>/dev/null
    fi
    # A server that was killed (by a test, or above) keeps its registry slot: start its name again and
    # stop that with SIGTERM; then remove the files the server left. Nothing to do when the server went
    # on SIGTERM. A Ctrl-C reaches every process of the terminal's group: the freeing, and the server it
    # starts, ignore it, so that the slot is freed all the same.
    (trap '' INT HUP && exec "$here/jack_registry.sh" reclaim "$server") >&2
    [ -n "$work" ] && rm -rf "$work"
}
trap stop EXIT
trap 'exit 130' INT TERM HUP

work=$(mktemp -d "${TMPDIR:-/tmp}/tavrel-jack.XXXXXX") || exit 1
export TAVREL_PEER_PIDS="$work/peers"
: >"$TAVREL_PEER_PIDS"

jackd -n "$server" -S -d dummy -r 48000 -p "${JACK_PERIOD:-512}" >"$work/jackd.log" 2>&1 &
jackd_pid=$!
# A test that stops the server (SIGTERM to this process id) and starts it again uses the same command,
# and writes the new server's process id into TAVREL_PEER_PIDS so that it is stopped here too.
export TAVREL_JACKD_PID=$jackd_pid
# What the server says, for a test that looks at it.
export TAVREL_JACKD_LOG="$work/jackd.log"
export TAVREL_JACKD_COMMAND="jackd -n $server -S -d dummy -r 48000 -p ${JACK_PERIOD:-512}"
up=0
for _ in $(seq 100); do
    if ! kill -0 "$jackd_pid" 2>/dev/null; then break; fi
    if jack_lsp >/dev/null 2>&1; then up=1; break; fi
    sleep 0.1
done
if [ $up -ne 1 ]; then
    echo "run_with_jack: the JACK server did not start" >&2
    cat "$work/jackd.log" >&2
    exit 1
fi

# The program runs in a process group of its own (job control on for its start), so that what it starts
# (run_isolated.sh runs the test program as its child) is stopped with it. A Ctrl-C reaches this script
# and the server; the program's group is stopped above.
set -m
if [ $isolated -eq 1 ]; then
    "$here/../run_isolated.sh" "$@" &
else
    "$@" &
fi
prog_pid=$!
set +m
wait "$prog_pid"
rc=$?
prog_pid=""
# A failed run keeps what the server said (the folder holding its log goes at exit).
if [ $rc -ne 0 ] && [ -s "$work/jackd.log" ]; then
    echo "run_with_jack: the test failed (exit $rc); the JACK server's last lines (XRuns left out):" >&2
    grep -v "XRun" "$work/jackd.log" | tail -n 40 >&2
fi
exit $rc
