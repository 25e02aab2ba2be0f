#!/usr/bin/env bash
# Starts the editor as it runs (tavrel-editor-console, offscreen, a prepared preset folder) against the
# simulated device on a private JACK server, over and over, several at once, and checks that the device
# is recognised (the program logs its identity reply) after every fresh start and after every restart of
# the JACK server. Not part of CI: run it by hand, under load, after a change to how ports open and close.
#
#   stress_recognition.sh [-n RUNS] [-j PARALLEL] [-r RESTARTS] [-u RETURNS] [-l] [-t SECONDS] [-b BUILD_DIR]
#                         [-o OUT_DIR]
# RUNS fresh starts per slot (25), PARALLEL slots at once (4), RESTARTS server restarts in each run (2,
# stopped with SIGTERM and SIGKILL in turn), RETURNS device returns after the fresh start (0): a reboot of
# the device (its ports close and come back) and a replug (its process killed and started again) in
# turn, each after a pause of 0.2 to 1.0 s. SECONDS a device that answers may go unrecognised (15; after
# a server restart the program looks for the server again 3 s after the loss, so the limit counts from
# there). Each run gets a private /dev/shm (needs root), so the runs never share JACK's sockets, and the
# servers it kills never hold a slot of the machine's JACK server registry; the registry is checked at
# the end all the same (tests/jack/jack_registry.sh check).
# Every return must be recognised from the first version request: a run whose editor opened its MIDI
# clients again for a silent input (the deaf-input reopen) reports REOPENED. -l: the editor runs with a log
# of its JACK client and port calls (tests/jack_call_log.so) and the script's marks of every vanish and
# recognition in OUT_DIR/calls.<slot>.<run>.log; a JACK client opened, closed or deactivated, or a port
# unregistered, between a vanish and the next recognition reports CHURN. A device not recognised after a
# server restart is then replugged once: RECOVERED-BY-REPLUG (or NOT-) tells whether fresh clients of the
# device's own mend the link while the editor's stay as they are.
#
# REMADE: the editor made its JACK client again because it kept a gone client's wake-up file (counted, no fault).
# A run whose device was not recognised in time: the stacks of all the editor's threads (gdb), the JACK
# graph (jack_lsp -c), and the logs are kept in OUT_DIR/<slot>.<run>/; the editor is then stopped.
set -u
here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(cd "$here/../.." && pwd)
runs=25
parallel=4
restarts=2
returns=0
calllog=0
limit=15
build="$source_dir/build"
out=""
# One slot: runs one after another, inside a mount namespace with a private /dev/shm.
slot() {
    local s=$1 n
    for n in $(seq 1 "$runs"); do
        unshare -m --propagation private bash -c 'mount -t tmpfs -o size=256m tmpfs /dev/shm && exec "$@"' sh \
            "$0" --one "$s" "$n" "$build" "$source_dir" "$out" "$restarts" "$limit" "$returns" "$calllog"
    done
}

# Waits up to $2 tenths of a second for the command $1 to succeed.
wait_for() {
    local t
    for ((t = 0; t < $2; t++)); do eval "$1" && return 0; sleep 0.1; done
    return 1
}

# One run, inside its namespace: server, device, editor; a fresh start, then RESTARTS server restarts.
one() {
    local s=$1 n=$2 build=$3 source_dir=$4 out=$5 restarts=$6 limit=$7 returns=$8 calllog=$9
    local dir="$out/$s.$n" server="tavrel-test-$$-rec$s" jackd_pid sim_pid editor_pid k wanted signal ok=1 started holders=()
    local fifo=0 pause calls="$out/calls.$s.$n.log" preload=()
    mkdir -p "$dir"
    export JACK_DEFAULT_SERVER=$server TAVREL_MIDI_BACKEND=jack JACK_NO_AUDIO_RESERVATION=1
    export HOME="$dir/home" XDG_CONFIG_HOME="$dir/config" XDG_DATA_HOME="$dir/data" XDG_CACHE_HOME="$dir/cache" \
           XDG_RUNTIME_DIR="$dir/runtime" QT_QPA_PLATFORM=offscreen
    local presets="$XDG_DATA_HOME/VesklundInstruments/Tavrel Editor"
    mkdir -p "$HOME/Desktop" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME" "$XDG_RUNTIME_DIR" "$presets"
    chmod 700 "$XDG_RUNTIME_DIR"
    cp "$source_dir"/resources/presets/{Tavrel.json,Blank.tavrelpreset,setlist.json,settings.json} "$presets/"
    chmod u+w "$presets"/*

    start_server() {
        jackd -n "$server" -S -d dummy -r 48000 -p 512 >>"$dir/jackd.log" 2>&1 &
        jackd_pid=$!
        wait_for 'jack_lsp >/dev/null 2>&1' 100
    }
    # The device reads commands on its standard input and ends at its end: a pipe held open by a sleeper.
    start_device() {
        fifo=$((fifo + 1))
        mkfifo "$dir/sim.in.$fifo"
        "$build/tests/tavrel_sim_device" <"$dir/sim.in.$fifo" >>"$dir/sim.out" 2>>"$dir/sim.err" &
        sim_pid=$!
        sleep infinity >"$dir/sim.in.$fifo" &
        holders+=($!)
    }
    mark() {
        [ "$calllog" -eq 1 ] && echo "$(date +%s.%N) 0 MARK $1" >>"$calls"
        return 0
    }
    # Everything the watchdog keeps of a run that missed the limit.
    evidence() {
        local what=$1
        echo "== $what" >>"$dir/evidence.txt"
        jack_lsp -c >>"$dir/evidence.txt" 2>&1
        gdb -batch -p "$editor_pid" -ex "thread apply all bt" >"$dir/stacks.$what.txt" 2>&1
        ps -L -o tid,stat,wchan:32,comm -p "$editor_pid" >>"$dir/evidence.txt" 2>&1
        gdb -batch -p "$sim_pid" -ex "thread apply all bt" >"$dir/sim-stacks.$what.txt" 2>&1
        # JACK 2 wakes each client through a small file in /dev/shm named by server and client: the files'
        # inodes and words, and which of them each process maps, show a wake that goes to another file.
        {
            echo "-- wake-up files (inode, words)"
            for f in /dev/shm/jack_sem.*; do
                echo "$(stat -c %i "$f") $(od -An -tx4 -N12 "$f" | tr -s ' ') $f"
            done
            for p in $jackd_pid $editor_pid $sim_pid; do
                echo "-- $p $(cat /proc/$p/comm 2>/dev/null) maps"
                grep jack_sem "/proc/$p/maps" | awk '{ $1 = $2 = $3 = ""; print }'
            done
        } >>"$dir/evidence.txt" 2>&1
    }
    # Waits for the `wanted`-th identity reply in the editor's log.
    recognised() {
        wait_for '[ "$(grep -c "ID Reply" "$dir/log")" -ge '"$wanted"' ]' "$1"
    }

    start_server || { echo "$s.$n SETUP jackd did not start"; return; }
    start_device
    started=$(date +%s.%N)
    [ "$calllog" -eq 1 ] && preload=(env LD_PRELOAD="$build/tests/jack_call_log.so" TAVREL_JACK_CALL_LOG="$calls")
    "${preload[@]}" "$build/tavrel-editor-console" >"$dir/out.log" 2>"$dir/log" &
    editor_pid=$!
    wanted=1
    if recognised $((limit * 10)); then
        mark recognised
        echo "$s.$n start OK $(echo "$(date +%s.%N) - $started" | bc)s"
    else
        evidence start; ok=0
        echo "$s.$n start NOT-RECOGNISED"
    fi
    # The device goes and comes back while the server runs: a reboot, then a replug, in turn.
    for ((k = 1; k <= returns && ok; k++)); do
        pause=$((200 + RANDOM % 801))
        mark vanish
        if [ $((k % 2)) -eq 1 ]; then
            echo "reboot $pause" >"$dir/sim.in.$fifo"
            what=reboot
        else
            kill $sim_pid; wait $sim_pid 2>/dev/null
            sleep "$(echo "$pause / 1000" | bc -l)"
            start_device
            what=replug
        fi
        wanted=$((wanted + 1))
        started=$(date +%s.%N)
        if recognised $((limit * 10)); then
            mark recognised
            echo "$s.$n $what-${pause}ms OK $(echo "$(date +%s.%N) - $started" | bc)s"
        else
            evidence $what$k; ok=0
            echo "$s.$n $what-${pause}ms NOT-RECOGNISED"
        fi
        kill -0 $editor_pid 2>/dev/null || { echo "$s.$n CRASH editor died"; ok=0; }
    done
    for ((k = 1; k <= restarts && ok; k++)); do
        signal=TERM; [ $((k % 2)) -eq 0 ] && signal=KILL
        mark server-stop
        kill -$signal $jackd_pid; kill $sim_pid 2>/dev/null
        wait_for '! kill -0 '"$jackd_pid"' 2>/dev/null' 100
        wait $sim_pid 2>/dev/null
        sleep 0.$((RANDOM % 10))
        start_server || { echo "$s.$n SETUP jackd did not restart"; ok=0; break; }
        start_device $k
        wanted=$((wanted + 1))
        started=$(date +%s.%N)
        # The program looks for a server 3 s after the loss.
        if recognised $(((limit + 3) * 10)); then
            mark recognised
            echo "$s.$n restart-$signal OK $(echo "$(date +%s.%N) - $started" | bc)s"
        else
            evidence restart$k; ok=0
            echo "$s.$n restart-$signal NOT-RECOGNISED"
            # Which side stopped: a replug gives the device fresh JACK clients and leaves the editor's as
            # they are.
            mark vanish
            kill $sim_pid; wait $sim_pid 2>/dev/null
            start_device
            wanted=$((wanted + 1))
            if recognised $((limit * 10)); then
                mark recognised
                echo "$s.$n restart-$signal RECOVERED-BY-REPLUG"
            else
                echo "$s.$n restart-$signal NOT-RECOVERED-BY-REPLUG"
            fi
        fi
        kill -0 $editor_pid 2>/dev/null || { echo "$s.$n CRASH editor died"; ok=0; }
    done
    kill $editor_pid 2>/dev/null
    wait_for '! kill -0 '"$editor_pid"' 2>/dev/null' 50 || kill -9 $editor_pid 2>/dev/null
    wait $editor_pid 2>/dev/null
    local rc=$?
    [ $rc -ne 0 ] && [ $rc -ne 143 ] && echo "$s.$n EXIT rc=$rc"
    local reopens
    reopens=$(grep -c "nothing received on the input" "$dir/log")
    [ "$reopens" -gt 0 ] && { echo "$s.$n REOPENED $reopens"; ok=0; }
    # A client made while another went, which kept that client's wake-up file, and was made again: no fault.
    local remade
    remade=$(grep -c "closed and made again" "$dir/log")
    [ "$remade" -gt 0 ] && echo "$s.$n REMADE $remade"
    if [ "$calllog" -eq 1 ] && [ -f "$calls" ]; then
        # Client and port churn between a vanish and the recognition after it.
        local churn
        churn=$(awk '/ MARK vanish/ { away = 1; next } / MARK recognised/ { away = 0; next }
                     away && / (jack_client_open|jack_client_close|jack_deactivate|jack_port_unregister) / { n++ }
                     END { print n + 0 }' "$calls")
        [ "$churn" -gt 0 ] && { echo "$s.$n CHURN $churn"; ok=0; }
    fi
    kill $sim_pid "${holders[@]}" 2>/dev/null; kill $jackd_pid 2>/dev/null
    wait 2>/dev/null
    [ $ok -eq 1 ] && [ -z "${KEEP:-}" ] && rm -rf "$dir"
}

if [ "${1:-}" = "--one" ]; then
    shift
    one "$@"
    exit 0
fi

while getopts "n:j:r:u:lt:b:o:h" opt; do
    case $opt in
        n) runs=$OPTARG ;;
        j) parallel=$OPTARG ;;
        r) restarts=$OPTARG ;;
        u) returns=$OPTARG ;;
        l) calllog=1 ;;
        t) limit=$OPTARG ;;
        b) build=$OPTARG ;;
        o) out=$OPTARG ;;
        h) awk 'NR > 1 && /^#/ { print; next } NR > 1 { exit }' "$0"; exit 0 ;;
        *) awk 'NR > 1 && /^#/ { print; next } NR > 1 { exit }' "$0" >&2; exit 2 ;;
    esac
done
build=$(cd "$build" && pwd) || exit 2
[ -x "$build/tavrel-editor-console" ] && [ -x "$build/tests/tavrel_sim_device" ] || {
    echo "stress: build the editor and tests/tavrel_sim_device first" >&2; exit 2; }
[ "$(id -u)" -eq 0 ] || { echo "stress: needs root (a private /dev/shm per run)" >&2; exit 2; }
[ $calllog -eq 0 ] || [ -f "$build/tests/jack_call_log.so" ] || { echo "stress: build tests/jack_call_log.so first" >&2; exit 2; }
[ -n "$out" ] || out=$(mktemp -d "${TMPDIR:-/tmp}/tavrel-recognition.XXXXXX")
mkdir -p "$out"

results="$out/results.txt"
: >"$results"
for s in $(seq 1 "$parallel"); do
    slot "$s" >>"$results" 2>>"$out/slots.err" &
done
wait
echo "stress: $parallel slots x $runs runs, $restarts restarts and $returns device returns each; outputs in $out"
echo "starts: $(grep -c ' start ' "$results"), restarts: $(grep -cE ' restart-[A-Z]+ (OK|NOT-RECOGNISED)' "$results")," \
     "reboots: $(grep -c ' reboot-' "$results"), replugs: $(grep -c ' replug-' "$results")," \
     "not recognised: $(grep -c NOT-RECOGNISED "$results"), crashes/exits: $(grep -cE 'CRASH|EXIT' "$results")," \
     "reopened: $(grep -c REOPENED "$results"), churn: $(grep -c CHURN "$results"),"  \
     "recovered by a replug: $(grep -c " RECOVERED-BY-REPLUG" "$results") (not: $(grep -c NOT-RECOVERED "$results"))," \
     "set-up failures: $(grep -c SETUP "$results")," \
     "clients made again over a gone client's wake-up file: $(awk '$2 == "REMADE" { n += $3 } END { print n + 0 }' "$results")"
grep -E 'NOT-RECOGNISED|CRASH|EXIT|SETUP|REOPENED|CHURN' "$results"
failed=0
grep -qE 'NOT-RECOGNISED|CRASH|EXIT|REOPENED|CHURN' "$results" && failed=1
"$here/jack_registry.sh" check || failed=1
exit $failed
