#!/usr/bin/env bash
# Runs the JACK server-loss and device-vanish end-to-end tests many times, several at once, and reports
# the runs that hung and the runs that failed. Run it by hand after a change to the MIDI link's loss and
# reconnect paths; the test command runs it just once, briefly (jack_stress_server_loss), to keep it working.
#
#   stress_server_loss.sh [-n RUNS] [-j PARALLEL] [-t SECONDS] [-b BUILD_DIR] [-o OUT_DIR] [-s SIGNALS] [-a ARGS] [TEST...]
# RUNS per test (10), PARALLEL at once (4: JACK's registry holds 8 servers machine-wide, and other
# users need some), SECONDS before a run counts as hung (240), BUILD_DIR the build (build/ beside the
# sources), OUT_DIR keeps every run's output and the stacks of each hung run (a new folder under /tmp).
# SIGNALS: how the server-loss test stops its server, taken in turn run by run ("TERM KILL" by default;
# a killed server is restarted under the same name, which frees its registry slot).
# TEST: jack_test_server_loss_e2e (default), jack_test_device_link, jack_test_fw_update_e2e. ARGS: given to
# every test program (e.g. the test functions to run: -a fullUpdateThroughTheBootloader). A run whose log
# shows the device link opening its MIDI clients again for a silent input is counted as a reopen.
# -p: each run gets a private /dev/shm (run_with_jack.sh's mount namespace; needs root). JACK 2 names a
# client's socket there by the client's name alone, not by its server's: runs side by side open clients
# of the same names ("Tavrel2", the program's own) and at times take each other's socket while one
# opens ("Cannot connect client socket"). A private /dev/shm also keeps the runs out of the machine's
# 8-server registry. Without -p the runs share them, as on a machine where the program meets other
# JACK users; each run's server then has a name known here, and a slot that it left (a run stopped
# with SIGKILL) is freed after the run. At the end the machine's registry must hold no slot of a gone
# test server (tests/jack/jack_registry.sh check).
#
# A hung run: its test program's threads are printed with gdb (OUT_DIR/<run>.stacks), then the run is
# stopped (SIGTERM to the wrapper, which stops its JACK server and peers; SIGKILL to what remains).
set -u
here=$(cd "$(dirname "$0")" && pwd)
runs=10
parallel=4
limit=240
build="$here/../../build"
out=""
signals="TERM KILL"
private=0
args=""
while getopts "n:j:t:b:o:s:a:ph" opt; do
    case $opt in
        n) runs=$OPTARG ;;
        j) parallel=$OPTARG ;;
        t) limit=$OPTARG ;;
        b) build=$OPTARG ;;
        o) out=$OPTARG ;;
        s) signals=$OPTARG ;;
        a) args=$OPTARG ;;
        p) private=1 ;;
        h) awk 'NR > 1 && /^#/ { print; next } NR > 1 { exit }' "$0"; exit 0 ;;
        *) awk 'NR > 1 && /^#/ { print; next } NR > 1 { exit }' "$0" >&2; exit 2 ;;
    esac
done
shift $((OPTIND - 1))
[ $private -eq 0 ] || [ "$(id -u)" -eq 0 ] || { echo "stress: -p needs root" >&2; exit 2; }
tests=("$@")
[ ${#tests[@]} -gt 0 ] || tests=(jack_test_server_loss_e2e)
build=$(cd "$build" && pwd) || exit 2
[ -n "$out" ] || out=$(mktemp -d "${TMPDIR:-/tmp}/tavrel-stress.XXXXXX")
mkdir -p "$out"
command -v gdb >/dev/null || echo "stress: gdb not found; hung runs are stopped without stacks" >&2

# The command line of one test, as tests/jack/tests.cmake registers it.
command_of() {
    local name=$1 bin="$build/tests/$1"
    [ -x "$bin" ] || { echo "stress: $bin not built" >&2; return 1; }
    case $name in
        jack_test_server_loss_e2e | jack_test_device_link)
            echo "$here/run_with_jack.sh --peer $build/tests/tavrel_test_peer --isolated $bin" ;;
        jack_test_fw_update_e2e)
            echo "$here/run_with_jack.sh --peer $build/tests/tavrel_test_peer --isolated env TAVREL_SIM_DEVICE=$build/tests/tavrel_sim_device $bin" ;;
        *) echo "stress: unknown test $name" >&2; return 1 ;;
    esac
}

# Every process below a process id, deepest first.
descendants() {
    local child
    for child in $(pgrep -P "$1"); do
        descendants "$child"
        echo "$child"
    done
}

# One run in its own process group; the watchdog takes stacks and stops it when it overstays.
run_one() {
    local name=$1 n=$2 signal=$3 log="$out/$1.$2.log" started rc pid test_pid
    local cmd
    cmd=$(command_of "$name") || return 1
    started=$(date +%s)
    # run_with_jack.sh gives the run a private /dev/shm as root unless told to share the machine's. The
    # server's name holds no "_" (JACK puts one between the parts of its files' names): the test's name
    # with "-" instead.
    local shm=shared server="tavrel-test-$$-stress-${name//_/-}-$n"
    [ $private -eq 1 ] && shm=""
    # shellcheck disable=SC2086
    setsid env TAVREL_SOURCE_DIR="$here/../.." TAVREL_BINARY_DIR="$build" TAVREL_SERVER_STOP_SIGNAL="$signal" \
        TAVREL_JACK_SHM="$shm" TAVREL_JACK_SERVER="$server" $cmd $args >"$log" 2>&1 &
    pid=$!
    while kill -0 "$pid" 2>/dev/null; do
        if [ $(($(date +%s) - started)) -ge "$limit" ]; then
            test_pid=$(pgrep -f -n "^$build/tests/$name\$" -s "$pid" 2>/dev/null || true)
            [ -n "$test_pid" ] || test_pid=$(pgrep -f -n "$build/tests/$name" -s "$pid" 2>/dev/null || true)
            if [ -n "$test_pid" ] && command -v gdb >/dev/null; then
                gdb -batch -p "$test_pid" -ex "thread apply all bt" >"$out/$name.$n.stacks" 2>&1
            fi
            kill -TERM "$pid" 2>/dev/null
            sleep 5
            for p in $(descendants "$pid") "$pid"; do kill -KILL "$p" 2>/dev/null; done
            wait "$pid" 2>/dev/null
            # The wrapper may have been killed before it freed its server's slot.
            [ $private -eq 1 ] || "$here/jack_registry.sh" reclaim "$server" >>"$log" 2>&1
            echo "$name $n $signal HUNG $(($(date +%s) - started))s"
            return 0
        fi
        sleep 1
    done
    wait "$pid"
    rc=$?
    if [ $rc -eq 0 ]; then
        echo "$name $n $signal PASS $(($(date +%s) - started))s"
    else
        echo "$name $n $signal FAIL(rc=$rc) $(($(date +%s) - started))s $(grep -m1 -E '^FAIL!' "$log" | cut -c1-160)"
    fi
}

results="$out/results.txt"
: >"$results"
read -r -a signal_list <<<"$signals"
job=0
for name in "${tests[@]}"; do
    for n in $(seq 1 "$runs"); do
        signal=${signal_list[$(((n - 1) % ${#signal_list[@]}))]}
        while [ "$(jobs -rp | wc -l)" -ge "$parallel" ]; do sleep 0.5; done
        run_one "$name" "$n" "$signal" >>"$results" &
        job=$((job + 1))
    done
done
wait

echo "stress: $job runs, $parallel at a time, hang limit ${limit}s; outputs in $out"
for name in "${tests[@]}"; do
    total=$(grep -c "^$name " "$results")
    pass=$(grep -c "^$name .* PASS " "$results")
    fail=$(grep -c "^$name .* FAIL" "$results")
    hung=$(grep -c "^$name .* HUNG " "$results")
    reopens=$(cat "$out/$name".*.log 2>/dev/null | grep -c "nothing received on the input")
    echo "$name: $total runs: $pass passed, $fail failed, $hung hung; deaf-input reopens: $reopens"
done
grep -E " (FAIL|HUNG)" "$results" | sort
failed=0
grep -qE ' (FAIL|HUNG)' "$results" && failed=1
"$here/jack_registry.sh" check || failed=1
exit $failed
