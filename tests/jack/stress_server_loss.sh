#!/usr/bin/env bash
# Runs the JACK server-loss and device-vanish end-to-end tests many times, several at once, and reports
# the runs that hung and the runs that failed. Run it by hand after a change to the MIDI link's loss and
# reconnect paths; the test command runs it just once, briefly (jack_stress_server_loss), to keep it working.
#
#   stress_server_loss.sh [-n RUNS] [-j PARALLEL] [-t SECONDS] [-b BUILD_DIR] [-o OUT_DIR] [-s SIGNALS] [-a ARGS] [TEST...]
# The options may also come after or between the TEST names; after "--" every word is a TEST.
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
#
# Exit status: 0 when every run passed; 1 when a run failed, hung or could not start, or the registry check
# failed; 2, before any run starts, when the command is refused, on a line that says why: an unknown option,
# -p without root, a BUILD_DIR that is not there, a TEST that is none of the three above, is not built in
# BUILD_DIR or is named more than once (RUNS sets how many runs a test gets), RUNS, PARALLEL or SECONDS not
# a whole number above 0, no SIGNALS.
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
usage() { awk 'NR > 1 && /^#/ { print; next } NR > 1 { exit }' "$0"; }
# Options and test names in any order: getopts stops at a word that is no option, which is a test's name,
# and starts again after it. A "--" that getopts stepped over (OPTIND beyond where its last option left it)
# ends the options: the words after it are names.
tests=()
while [ $# -gt 0 ]; do
    OPTIND=1
    at=1
    while getopts "n:j:t:b:o:s:a:ph" opt; do
        at=$OPTIND
        case $opt in
            n) runs=$OPTARG ;;
            j) parallel=$OPTARG ;;
            t) limit=$OPTARG ;;
            b) build=$OPTARG ;;
            o) out=$OPTARG ;;
            s) signals=$OPTARG ;;
            a) args=$OPTARG ;;
            p) private=1 ;;
            h) usage; exit 0 ;;
            *) usage >&2; exit 2 ;;
        esac
    done
    shift $((OPTIND - 1))
    if [ "$OPTIND" -gt "$at" ]; then
        tests+=("$@")
        break
    fi
    [ $# -gt 0 ] || break
    tests+=("$1")
    shift
done
[ $private -eq 0 ] || [ "$(id -u)" -eq 0 ] || { echo "stress: -p needs root" >&2; exit 2; }
[ ${#tests[@]} -gt 0 ] || tests=(jack_test_server_loss_e2e)
refused=0
for option in "n $runs" "j $parallel" "t $limit"; do
    [[ ${option#* } =~ ^0*[1-9][0-9]*$ ]] ||
        { echo "stress: -${option%% *} takes a whole number above 0, not \"${option#* }\"" >&2; refused=1; }
done
read -r -a signal_list <<<"$signals"
[ ${#signal_list[@]} -gt 0 ] || { echo "stress: -s takes one signal or more (TERM, KILL)" >&2; refused=1; }
[ $refused -eq 0 ] || exit 2
build_given=$build
build=$(cd "$build" 2>/dev/null && pwd) ||
    { echo "stress: the build folder $build_given (-b) is not there or cannot be entered" >&2; exit 2; }

# The command line of one test, as tests/jack/tests.cmake registers it; fails, saying why, for a name that
# is none of those tests or a test that is not built.
command_of() {
    local name=$1 bin="$build/tests/$1"
    case $name in
        jack_test_server_loss_e2e | jack_test_device_link | jack_test_fw_update_e2e) ;;
        *) echo "stress: $name is not a test this script runs (jack_test_server_loss_e2e, jack_test_device_link, jack_test_fw_update_e2e)" >&2
           return 1 ;;
    esac
    [ -x "$bin" ] || { echo "stress: $name is not built: no $bin" >&2; return 1; }
    case $name in
        jack_test_fw_update_e2e)
            echo "$here/run_with_jack.sh --peer $build/tests/tavrel_test_peer --isolated env TAVREL_SIM_DEVICE=$build/tests/tavrel_sim_device $bin" ;;
        *) echo "$here/run_with_jack.sh --peer $build/tests/tavrel_test_peer --isolated $bin" ;;
    esac
}

# Every name is looked at before anything starts: one wrong name and nothing runs. A name given again
# is refused: its runs would share their numbers, and with them their server names and logs, and whether
# twice the runs or a slip was meant cannot be told (-n asks for more runs).
for ((i = 0; i < ${#tests[@]}; i++)); do
    name=${tests[i]}
    earlier=0
    for ((k = 0; k < i; k++)); do [ "${tests[k]}" != "$name" ] || earlier=$((earlier + 1)); done
    if [ $earlier -gt 0 ]; then
        [ $earlier -gt 1 ] || echo "stress: $name is named more than once (-n sets how many runs a test gets)" >&2
        refused=1
        continue
    fi
    command_of "$name" >/dev/null || refused=1
done
[ $refused -eq 0 ] || exit 2
[ -n "$out" ] || out=$(mktemp -d "${TMPDIR:-/tmp}/tavrel-stress.XXXXXX")
mkdir -p "$out"
command -v gdb >/dev/null || echo "stress: gdb not found; hung runs are stopped without stacks" >&2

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
    # The program may have gone since the check (a build under way): a failed run, not a missing one.
    cmd=$(command_of "$name" 2>&1) || { echo "$name $n $signal FAIL(not started) 0s $cmd"; return 0; }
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
