#!/usr/bin/env bash
# run_with_jack.sh leaves no slot of JACK's machine-wide server registry behind, whatever the program does
# to its server, and jack_registry.sh's check names a slot that a killed test server left.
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
if [ "${1:-}" != "--inside" ] && [ -z "${TAVREL_REGISTRY_TEST_SHM:-}" ] && [ "$(id -u)" -eq 0 ] &&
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
            kill -KILL "$TAVREL_JACKD_PID"; wait_gone "$TAVREL_JACKD_PID"
            listed gone || fail "no gone slot after SIGKILL" ;;
        restarted-killed)
            kill -KILL "$TAVREL_JACKD_PID"; wait_gone "$TAVREL_JACKD_PID"
            restart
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
        *) fail "no case $1" ;;
    esac
}

if [ "${1:-}" = "--inside" ]; then
    inside "$2"
    exit 0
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
    echo "PASS $name"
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
"$registry" reclaim "$server" || { echo "FAIL check: $server's slot was not freed"; failed=1; }
"$registry" check 2>&1 | grep -q " $server\$" && { echo "FAIL check: names $server after it was freed"; failed=1; }
[ $failed -eq 0 ] && echo "PASS check"
exit $failed
