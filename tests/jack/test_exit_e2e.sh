#!/usr/bin/env bash
# The editor leaves the JACK server as a client should: started as it runs (tavrel-editor-console under
# Xvfb, a prepared preset folder) against the simulated device on the private server of run_with_jack.sh,
# it is ended once by closing its window (WM_DELETE_WINDOW, as the title bar's close button), once by
# SIGTERM and once by SIGINT. Each time the device must have been recognised first (its ports connected),
# and then:
# - the program exits with 0 within 10 s;
# - the log of its JACK calls (jack_call_log.so) shows its client deactivated, then closed, both without
#   an error;
# - the server logs nothing about a client that ended without closing ("SuspendRefNum error", "engine may
#   now behave abnormally"), and no client of the editor, nor a wake-up file of one, is left.
#   test_exit_e2e.sh <editor console build> <jack_call_log.so> <close_window> <simulated device> <source dir>
# Runs inside run_with_jack.sh, which exports the server's name and its log (TAVREL_JACKD_LOG).
set -u
editor=$1 calllog=$2 closer=$3 sim=$4 source=$5
[ -n "${TAVREL_JACKD_LOG:-}" ] && [ -n "${JACK_DEFAULT_SERVER:-}" ] || {
    echo "test_exit_e2e: run it through run_with_jack.sh" >&2; exit 2; }
. "$(dirname "$0")/../support/started_programs.sh"

# Whether the process runs (an ended child stays a zombie until it is waited for).
running() {
    local state
    state=$(ps -o stat= -p "$1" 2>/dev/null)
    [ -n "$state" ] && [ "${state:0:1}" != Z ]
}
# The editor's wake-up files on this server ("jack_sem.<uid>_<server>_Tavrel Editor Ports").
editor_wake_files() {
    ls /dev/shm 2>/dev/null | grep -F "jack_sem.$(id -u)_${JACK_DEFAULT_SERVER}_Tavrel Editor"
}

start_xvfb
export QT_QPA_PLATFORM=xcb TAVREL_MIDI_BACKEND=jack

# The device reads commands on its standard input and ends at its end.
exec {device_in}> >(exec "$sim" >"$tmp/sim.out" 2>"$tmp/sim.err")
sim_pid=$!
pids+=($sim_pid)

fail=0
for how in close TERM INT; do
    dir="$tmp/$how"
    export HOME="$dir/home" XDG_CONFIG_HOME="$dir/config" XDG_DATA_HOME="$dir/data" XDG_CACHE_HOME="$dir/cache" \
           XDG_RUNTIME_DIR="$dir/runtime"
    presets="$XDG_DATA_HOME/VesklundInstruments/Tavrel Editor"
    mkdir -p "$HOME/Desktop" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME" "$XDG_RUNTIME_DIR" "$presets"
    chmod 700 "$XDG_RUNTIME_DIR"
    cp "$source"/resources/presets/{Tavrel.json,Blank.tavrelpreset,setlist.json,settings.json} "$presets/"
    chmod u+w "$presets"/*
    calls="$dir/calls.log"

    # A background job of a script starts with SIGINT ignored (and the program keeps an ignored signal
    # ignored): the program gets both signals at their default here, as from a desktop or a terminal.
    env --default-signal=INT,TERM LD_PRELOAD="$calllog" TAVREL_JACK_CALL_LOG="$calls" "$editor" \
        >"$dir/out.log" 2>"$dir/log" &
    editor_pid=$!
    if ! wait_for 'grep -q "ID Reply" "$dir/log" && grep -q "second stage complete" "$dir/log"' 300; then
        echo "$how: the device was not recognised after the start"; tail -n 30 "$dir/log"
        kill -9 $editor_pid 2>/dev/null; wait $editor_pid 2>/dev/null; fail=1; continue
    fi
    mark=$(wc -l <"$TAVREL_JACKD_LOG")
    started=$(date +%s%N)
    case $how in
        close) "$closer" "Tavrel Editor" >"$dir/close.out" 2>&1 || { echo "$how: $(cat "$dir/close.out")"; fail=1; } ;;
        *) kill -$how $editor_pid ;;
    esac
    wait_for '! running $editor_pid' 100 || kill -9 $editor_pid 2>/dev/null
    ended=$(( ($(date +%s%N) - started) / 1000000 ))
    wait $editor_pid
    rc=$?
    # The server finds a client that ended without closing at its next cycles (some 10 ms apart).
    sleep 1
    problems=()
    [ $rc -eq 0 ] || problems+=("exit code $rc after $ended ms")
    deactivated=$(grep -n " jack_deactivate - -> 0$" "$calls" | head -n1 | cut -d: -f1)
    closed=$(grep -n " jack_client_close end -> 0$" "$calls" | tail -n1 | cut -d: -f1)
    [ -n "$deactivated" ] || problems+=("no jack_deactivate without an error in the call log")
    [ -n "$closed" ] || problems+=("no jack_client_close without an error in the call log")
    [ -n "$deactivated" ] && [ -n "$closed" ] && [ "$deactivated" -gt "$closed" ] &&
        problems+=("the client was closed before it was deactivated")
    server_lines=$(tail -n +$((mark + 1)) "$TAVREL_JACKD_LOG" | grep -E "SuspendRefNum error|abnormally")
    [ -z "$server_lines" ] || problems+=("the server: $server_lines")
    jack_lsp 2>/dev/null | grep -q "^Tavrel Editor" && problems+=("a client of the editor is still on the server")
    [ -z "$(editor_wake_files)" ] || problems+=("wake-up files left: $(editor_wake_files)")
    if [ ${#problems[@]} -eq 0 ]; then
        echo "$how: exit 0 after $ended ms; deactivated and closed; the server logged nothing about the client"
    else
        fail=1
        echo "$how: FAILED"
        printf '  %s\n' "${problems[@]}"
        echo "  -- the editor's last lines"; tail -n 15 "$dir/log" | sed 's/^/  /'
        echo "  -- its JACK calls"; tail -n 15 "$calls" 2>/dev/null | sed 's/^/  /'
    fi
done
# The device closes its clients at the end of its input (one killed would leave its wake-up file).
exec {device_in}>&-
wait_for '! running $sim_pid' 50 || echo "the simulated device did not end by itself"
exit $fail
