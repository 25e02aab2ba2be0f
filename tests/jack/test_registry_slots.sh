#!/usr/bin/env bash
# run_with_jack.sh leaves no slot of JACK's machine-wide server registry behind, and no file of its server
# in /dev/shm, whatever the program does to its server; a Ctrl-C, also while it frees a slot, still stops
# the server and the peers and removes its temporary folder; and jack_registry.sh's check names a slot
# and the files that a killed test server left, also while the killed server is a zombie.
#
# Each case runs this script again as the program under run_with_jack.sh (--inside CASE). The program
# first makes its own server leave a slot and sees it listed (so the registry is read right and the
# case means something), then returns; afterwards the machine's registry must not name the server.
# The cases on a shared registry (TAVREL_JACK_SHM=shared) are what a user who is not root gets; as root
# the tests run with a private /dev/shm, checked in the last case. As root this script itself runs with
# a /dev/shm of its own, standing in for the machine's: it needs no free slot of the machine's registry
# and leaves nothing there even when it fails.
set -u
here=$(cd "$(dirname "$0")" && pwd)
registry="$here/jack_registry.sh"
if [ "${1:-}" != "--inside" ] && [ "${1:-}" != "--jackd" ] && [ -z "${TAVREL_REGISTRY_TEST_SHM:-}" ] && [ "$(id -u)" -eq 0 ] &&
    unshare -m --propagation private true 2>/dev/null; then
    exec unshare -m --propagation private sh -c \
        'mount -t tmpfs -o size=512m,mode=1777 tmpfs /dev/shm || exit 1; TAVREL_REGISTRY_TEST_SHM=own exec "$@"' \
        sh bash "$0" "$@"
fi

wait_gone() {
    for _ in $(seq 100); do kill -0 "$1" 2>/dev/null || return 0; sleep 0.1; done
    return 1
}
wait_answers() {
    for _ in $(seq 100); do jack_lsp >/dev/null 2>&1 && return 0; sleep 0.1; done
    return 1
}
fail() { echo "FAIL: $*" >&2; exit 1; }
# The registry this process sees lists the server: "live" or "gone".
listed() { "$registry" list | grep -q " $1 uid $(id -u) $JACK_DEFAULT_SERVER\$"; }
# Files of the server NAME beside the registry (jack_registry.sh list), one a line.
files_of() { "$registry" list | grep "^file of $1: "; }
# A JACK client of the server, as the editor's is: a killed server leaves its semaphore behind.
client() {
    jack_metro -b 60 -n "Test Client" >/dev/null 2>&1 &
    echo $! >>"$TAVREL_PEER_PIDS"
    for _ in $(seq 100); do files_of "$JACK_DEFAULT_SERVER" | grep -q "_Test Client\$" && return 0; sleep 0.1; done
    fail "no semaphore of the client: $("$registry" list)"
}
# Starts the server again as a test does (TAVREL_JACKD_COMMAND, its pid among the peers).
restart() {
    $TAVREL_JACKD_COMMAND >/dev/null 2>&1 &
    restarted=$!
    echo "$restarted" >>"$TAVREL_PEER_PIDS"
    wait_answers || fail "the server did not start again"
}

inside() {
    listed live || fail "the running server $JACK_DEFAULT_SERVER is not listed: $("$registry" list)"
    case $1 in
        killed)
            client
            kill -KILL "$TAVREL_JACKD_PID"; wait_gone "$TAVREL_JACKD_PID"
            listed gone || fail "no gone slot after SIGKILL" ;;
        restarted-killed)
            kill -KILL "$TAVREL_JACKD_PID"; wait_gone "$TAVREL_JACKD_PID"
            restart
            client
            kill -KILL "$restarted"; wait_gone "$restarted"
            listed gone || fail "no gone slot after the second SIGKILL" ;;
        restarted-running)
            kill -KILL "$TAVREL_JACKD_PID"; wait_gone "$TAVREL_JACKD_PID"
            restart
            listed gone && fail "the restarted server did not take over the killed one's slot"
            listed live || fail "the restarted server is not listed" ;;
        stopped)
            # A server that does not answer SIGTERM: run_with_jack.sh kills it after 5 s.
            kill -STOP "$TAVREL_JACKD_PID" ;;
        private)
            [ "$TAVREL_JACK_SHM" = private ] || fail "no private /dev/shm (TAVREL_JACK_SHM=$TAVREL_JACK_SHM)"
            kill -KILL "$TAVREL_JACKD_PID"; wait_gone "$TAVREL_JACKD_PID"
            listed gone || fail "no gone slot in the private registry" ;;
        ctrl-c-running)
            # A peer that a Ctrl-C would not end; then the Ctrl-C.
            sh -c 'trap "" INT; exec sleep 600' &
            echo $! >>"$TAVREL_PEER_PIDS"
            ctrl_c
            sleep 60
            fail "the Ctrl-C did not end the program" ;;
        ctrl-c-freeing)
            # The killed server's slot is freed at the end: the jackd in PATH sends the Ctrl-C then.
            client
            kill -KILL "$TAVREL_JACKD_PID"; wait_gone "$TAVREL_JACKD_PID"
            listed gone || fail "no gone slot after SIGKILL" ;;
        *) fail "no case $1" ;;
    esac
}

# A Ctrl-C as a terminal sends it: to run_with_jack.sh's process group, which the Ctrl-C cases write
# into TAVREL_TEST_RUN/group once it runs.
ctrl_c() {
    for _ in $(seq 100); do [ -f "$TAVREL_TEST_RUN/group" ] && break; sleep 0.1; done
    kill -INT -- "-$(cat "$TAVREL_TEST_RUN/group")"
}

if [ "${1:-}" = "--inside" ]; then
    inside "$2"
    exit 0
fi
if [ "${1:-}" = "--jackd" ]; then
    # Stands in for jackd in the Ctrl-C cases: counts the starts, and at the start given by
    # TAVREL_TEST_CTRL_C_AT sends a Ctrl-C to run_with_jack.sh's process group (as a terminal does)
    # before it runs jackd.
    shift
    echo $$ >>"$TAVREL_TEST_RUN/starts"
    if [ "$(wc -l <"$TAVREL_TEST_RUN/starts")" -eq "${TAVREL_TEST_CTRL_C_AT:-0}" ]; then
        trap '' INT
        ctrl_c
    fi
    exec "$TAVREL_TEST_JACKD" "$@"
fi

# case | TAVREL_JACK_SHM
cases=(
    "killed|shared"
    "restarted-killed|shared"
    "restarted-running|shared"
    "stopped|shared"
    "private|"
)
failed=0
for entry in "${cases[@]}"; do
    name=${entry%%|*}
    shm=${entry#*|}
    if [ "$name" = private ] && { [ "$(id -u)" -ne 0 ] || ! unshare -m --propagation private true 2>/dev/null; }; then
        echo "SKIP $name: needs root and a mount namespace"
        continue
    fi
    server="tavrel-test-$$-$name"
    if ! TAVREL_JACK_SHM=$shm TAVREL_JACK_SERVER=$server "$here/run_with_jack.sh" "$0" --inside "$name"; then
        echo "FAIL $name: the run failed"; failed=1; continue
    fi
    if "$registry" list | grep -q " $server\$"; then
        echo "FAIL $name: the registry still holds a slot of $server:"; "$registry" list; failed=1; continue
    fi
    if [ -n "$(files_of "$server")" ]; then
        echo "FAIL $name: files of $server are left:"; files_of "$server"; failed=1; continue
    fi
    echo "PASS $name"
done

# Ctrl-C: run_with_jack.sh started as a terminal starts a command (a process group of its own that a
# Ctrl-C reaches whole), with a temporary folder of its own. Afterwards no process of the run is left
# (server, peers, the program, the server that freed the slot: every process that has the run's mark
# in its environment), nor a slot, a file of the server or the temporary folder.
# case | the jackd start at which the Ctrl-C comes (0: the program sends it) | run_with_jack.sh's options
ctrl_c_cases=(
    "ctrl-c-running|0|--isolated"
    "ctrl-c-freeing|2|"
)
real_jackd=$(command -v jackd)
# The processes whose environment holds the mark.
marked() { grep -l -s -z -x -F "TAVREL_TEST_RUN=$1" /proc/[0-9]*/environ | cut -d/ -f3; }
for entry in "${ctrl_c_cases[@]}"; do
    IFS='|' read -r name at options <<<"$entry"
    server="tavrel-test-$$-$name"
    box=$(mktemp -d "${TMPDIR:-/tmp}/tavrel-registry-test.XXXXXX")
    mkdir "$box/bin" "$box/tmp"
    printf '#!/bin/sh\nexec bash "%s" --jackd "$@"\n' "$0" >"$box/bin/jackd"
    chmod +x "$box/bin/jackd"
    : >"$box/starts"
    set -m  # job control: the run gets a process group of its own, and the Ctrl-C is not ignored there
    TAVREL_TEST_RUN=$box TAVREL_TEST_CTRL_C_AT=$at TAVREL_TEST_JACKD=$real_jackd \
        PATH="$box/bin:$PATH" TMPDIR="$box/tmp" TAVREL_JACK_SHM=shared TAVREL_JACK_SERVER=$server \
        "$here/run_with_jack.sh" $options "$0" --inside "$name" &
    run=$!
    set +m
    echo "$run" >"$box/group.new" && mv "$box/group.new" "$box/group"
    wait "$run"
    problems=()
    starts=$(wc -l <"$box/starts")
    [ "$at" -eq 0 ] || [ "$starts" -ge "$at" ] || problems+=("the Ctrl-C never came ($starts starts of jackd)")
    for _ in $(seq 20); do [ -z "$(marked "$box")" ] && break; sleep 0.1; done
    left=$(marked "$box")
    [ -z "$left" ] || problems+=("processes of the run are left: $(ps -o pid=,args= -p "$(echo $left | tr ' ' ,)" | tr '\n' ';')")
    left=$(ls -A "$box/tmp")
    [ -z "$left" ] || problems+=("the temporary folder is left: $left")
    "$registry" list | grep -q " $server\$" && problems+=("the registry still holds a slot of $server")
    [ -z "$(files_of "$server")" ] || problems+=("files of $server are left: $(files_of "$server" | tr '\n' ';')")
    # Whatever a failed run left goes now: its processes, the slot and files of its server.
    for pid in $(marked "$box"); do kill -KILL "$pid" 2>/dev/null; done
    for _ in $(seq 50); do [ -z "$(marked "$box")" ] && break; sleep 0.1; done
    "$registry" reclaim "$server" >/dev/null 2>&1
    rm -rf "$box"
    if [ ${#problems[@]} -gt 0 ]; then
        for problem in "${problems[@]}"; do echo "FAIL $name: $problem"; done
        failed=1
    else
        echo "PASS $name"
    fi
done

# The check: a killed test server whose owner is gone is named; once freed, it is not.
owner=$(sh -c 'echo $$')
server="tavrel-test-$owner-check"
JACK_NO_AUDIO_RESERVATION=1 jackd -n "$server" -S -d dummy -r 48000 -p 512 >/dev/null 2>&1 &
pid=$!
JACK_DEFAULT_SERVER=$server wait_answers || fail "the server $server did not start"
kill -KILL "$pid"; wait "$pid" 2>/dev/null
out=$("$registry" check 2>&1) && { echo "FAIL check: passed with the slot of $server held"; failed=1; }
echo "$out" | grep -q "pid $pid, server $server\$" || { echo "FAIL check: did not name $server: $out"; failed=1; }
echo "$out" | grep -q "server $server: .*/jack_${server}_$(id -u)_0\$" ||
    { echo "FAIL check: did not name the socket of $server: $out"; failed=1; }
"$registry" reclaim "$server" || { echo "FAIL check: $server's slot was not freed"; failed=1; }
"$registry" check 2>&1 | grep -q "$server" && { echo "FAIL check: names $server after it was freed"; failed=1; }
[ -z "$(files_of "$server")" ] || { echo "FAIL check: files of $server are left: $(files_of "$server")"; failed=1; }

# A killed server whose parent has not waited for it (a zombie, still named jackd) is gone too.
server="tavrel-test-$owner-zombie"
box=$(mktemp -d "${TMPDIR:-/tmp}/tavrel-registry-test.XXXXXX")
JACK_NO_AUDIO_RESERVATION=1 sh -c 'jackd -n "$1" -S -d dummy -r 48000 -p 512 >/dev/null 2>&1 & echo $! >"$2"; exec sleep 600' \
    sh "$server" "$box/pid" &
parent=$!
JACK_DEFAULT_SERVER=$server wait_answers || fail "the server $server did not start"
pid=$(cat "$box/pid")
kill -KILL "$pid"
for _ in $(seq 100); do grep -q '^State:.*Z' "/proc/$pid/status" 2>/dev/null && break; sleep 0.1; done
out=$("$registry" check 2>&1) && { echo "FAIL zombie: check passed with the slot of $server held"; failed=1; }
echo "$out" | grep -q "pid $pid, server $server\$" || { echo "FAIL zombie: did not name $server: $out"; failed=1; }
kill "$parent"; wait "$parent" 2>/dev/null
rm -rf "$box"
# Reaped now (by init): a process of the old pid would make the namesake take the server for running.
for _ in $(seq 100); do [ -e "/proc/$pid" ] || break; sleep 0.1; done
"$registry" reclaim "$server" || { echo "FAIL zombie: $server's slot was not freed"; failed=1; }
[ $failed -eq 0 ] && echo "PASS check"
exit $failed
