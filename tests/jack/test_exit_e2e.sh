#!/usr/bin/env bash
# The editor leaves the JACK server and the device as it should: started as it runs (tavrel-editor-console
# under Xvfb, a prepared preset folder) against the simulated device on the private server of
# run_with_jack.sh, it is ended by closing its window (WM_DELETE_WINDOW, as the title bar's close button),
# by SIGTERM, by SIGINT, by SIGHUP, by signals that one event sends together (two SIGHUPs 1 ms apart;
# SIGTERM, then SIGHUP 1 ms later, as a session that ends), by the terminal it runs in closing (the
# foreground job of an interactive shell on a pseudo-terminal whose master side closes: two SIGHUPs, one
# from the kernel and one from the shell), and by a window close with one SIGTERM while the end after
# the event loop runs (its deactivation held by the call logger until the signal has been delivered);
# each time once the device has been recognised (its ports connected); then each way again with the
# pedal calibration dialog open (the device in tether mode; a device of the editor's firmware, so that no
# update window comes up). Once more: SIGTERM, and a second SIGTERM inside the end after the event loop,
# sent by the call logger to the editor's own process 1.5 s into the deactivation (a later signal there
# changes nothing; sent from inside, its time does not depend on how soon a loaded machine runs this script).
# Then:
# - the program exits with 0 within 10 s (in the terminal: it ends; the shell that ran it records its
#   exit code);
# - the log of its JACK calls (jack_call_log.so) shows its client deactivated, then closed, both without
#   an error;
# - once the server has let the editor's client go (no port of it listed, no wake-up file of it left),
#   the server has logged nothing about a client that ended without closing ("SuspendRefNum error",
#   "engine may now behave abnormally");
# - with the dialog open at the quit: the device has left tether mode and is back in standalone mode (what
#   the dialog's close sends leaves before the ports close, whichever window the quit closes first; the
#   quit's order varies from run to run, so these cases run TAVREL_EXIT_PEDAL_ROUNDS times, 2 unless set).
# SIGTERM while the question of a new installation shows (an empty preset folder, the JACK client
# active): the program exits with 2 through the end of its event loop, so its client is deactivated and
# closed and the server logs nothing about it.
# Then the device (older firmware) is updated through the update window, and the quit comes while the
# window shows the success: SIGTERM with the factory setlist (the setlist still reaches the device);
# SIGTERM, the window's close and the terminal's close with a setlist of 64 empty slots
# (the log says that nothing was sent); SIGTERM with a setlist that has a gap and a member that is no slot
# (the send's compaction saves the file and the setlist raises a notice: it goes to the log, ended within
# 15 s). Each time the device has taken a whole settings record (59 bytes) since the success, the editor
# dropped no queued bytes at its output's close, and no new copy of the editor starts.
# Last, the window is closed while the server is stopped (SIGSTOP): the editor's end waits on the server
# (its call log ends in a call begun and not returned), and one SIGTERM must end it, by SIGTERM, no sooner
# than 4 s and within 5 s of the signal (the end timed by the editor's last log line, the bound's); the
# server then goes on (SIGCONT) and drops the dead client. Again with the editor started with SIGALRM
# blocked.
#   test_exit_e2e.sh <editor console build> <jack_call_log.so> <close_window> <simulated device> <source dir>
#                    <send_input>
# Runs inside run_with_jack.sh, which exports the server's name, its log (TAVREL_JACKD_LOG) and its process
# id (TAVREL_JACKD_PID).
set -u
editor=$1 calllog=$2 closer=$3 sim=$4 source=$5 sender=$6
[ -n "${TAVREL_JACKD_LOG:-}" ] && [ -n "${JACK_DEFAULT_SERVER:-}" ] && [ -n "${TAVREL_JACKD_PID:-}" ] || {
    echo "test_exit_e2e: run it through run_with_jack.sh" >&2; exit 2; }
. "$(dirname "$0")/../support/started_programs.sh"
# A stopped server goes on at every way out (run_with_jack.sh stops it afterwards).
trap 'kill -CONT "$TAVREL_JACKD_PID" 2>/dev/null; cleanup' EXIT

# Milliseconds on the monotonic clock (the time since boot, in hundredths of a second), into $now_ms.
monotonic_ms() {
    local up
    read -r up _ </proc/uptime
    now_ms=$((10#${up/./} * 10))
}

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

# Kills the process $1 after 30 s unless the guard (its id in $guard_pid) is killed first.
guard_editor() {
    (
        trap 'kill $sleeper 2>/dev/null; exit 0' TERM
        sleep 30 &
        sleeper=$!
        wait $sleeper && kill -9 "$1" 2>/dev/null
    ) >/dev/null 2>&1 &
    guard_pid=$!
}

# Processes of the editor's program started for this case (a copy started by a relaunch, or its fork on
# the way there): they have the case's call log in their environment. Another editor on the machine has not.
editor_copies() {
    local p copies=""
    for p in /proc/[0-9]*; do
        [ "$(readlink "$p/exe" 2>/dev/null)" = "$editor_exe" ] &&
            tr '\0' '\n' <"$p/environ" 2>/dev/null | grep -qxF "TAVREL_JACK_CALL_LOG=$calls" &&
            copies+="${p#/proc/} "
    done
    echo $copies
}
editor_exe=$(readlink -f "$editor")

start_xvfb
export QT_QPA_PLATFORM=xcb TAVREL_MIDI_BACKEND=jack

# The device reads commands on its standard input, answers each with one line and ends at its input's end.
device_firmware=""
start_device() {
    stop_device
    device_firmware=$1
    : >"$tmp/sim.out"
    exec {device_in}> >(exec "$sim" ${device_firmware:+--firmware "$device_firmware"} >"$tmp/sim.out" 2>>"$tmp/sim.err")
    sim_pid=$!
    pids+=($sim_pid)
    wait_for 'grep -q "^ready" "$tmp/sim.out"' 100 || echo "the simulated device did not start"
}
stop_device() {
    [ -n "${sim_pid:-}" ] || return 0
    # The device closes its clients at the end of its input (one killed would leave its wake-up file).
    exec {device_in}>&-
    wait_for '! running $sim_pid' 50 || echo "the simulated device did not end by itself"
    sim_pid=""
}
# Asks the device; its answer goes into $answer.
ask_device() {
    local before
    before=$(wc -l <"$tmp/sim.out")
    echo "$1" >&$device_in
    answer=""
    wait_for '[ $(wc -l <"$tmp/sim.out") -gt $before ]' 50 || return 1
    answer=$(sed -n "$((before + 1))p" "$tmp/sim.out")
}
# "tether standalone" of the device, e.g. "1 0".
device_mode() {
    ask_device mode && set -- $answer && echo "$2 $3"
}

# Each case: the way out, and what stands at the quit ("-": the device recognised; "pedal": the pedal
# calibration dialog open; "update", "update-empty", "update-gap": the update's success showing, with the
# factory setlist, one of empty slots, or one with a gap and a member that is no slot; "first-start": the
# question of a new installation (an empty preset folder); "stopped": the server stopped, and the way out
# is followed by one SIGTERM; "stopped-alarm-blocked": the same, the editor started with SIGALRM blocked).
# The ways out: "close", a signal's name, two names ("HUP,HUP": the second 1 ms after the first),
# "terminal", "close,TERM" (the SIGTERM while the end after the loop runs), and "TERM,later-TERM" (a second
# SIGTERM that the call logger sends 1.5 s into the deactivation, while the end after the loop runs).
ways=(close TERM INT HUP HUP,HUP TERM,HUP terminal close,TERM)
cases=()
for how in "${ways[@]}"; do cases+=("$how -"); done
cases+=("TERM,later-TERM -")
for ((round = 0; round < ${TAVREL_EXIT_PEDAL_ROUNDS:-2}; round++)); do
    for how in "${ways[@]}"; do cases+=("$how pedal"); done
done
cases+=("TERM first-start")
cases+=("TERM update")
for how in TERM close terminal; do cases+=("$how update-empty"); done
cases+=("TERM update-gap")
cases+=("close stopped" "close stopped-alarm-blocked")

# The case's name, its device (an update leaves the device on newer firmware: each update case starts
# with a device of its own), its HOME and XDG folders with the preset folder it wants, and its call log.
begin_case() {
    local firmware=""  # the editor's own firmware for the pedal calibration; an older one brings the update
    case $with in
        pedal) name="$how, pedal calibration open"; firmware=1.0.7 ;;
        update) name="$how, the firmware update's success showing"; firmware=1.0.6 ;;
        update-empty) name="$how, the firmware update's success showing, an empty setlist"; firmware=1.0.6 ;;
        update-gap) name="$how, the firmware update's success showing, a setlist with a gap and a member that is no slot"
                    firmware=1.0.6 ;;
        first-start) name="$how, the first start's question showing"; firmware=$device_firmware ;;
        stopped) name="$how, server stopped, then SIGTERM"; firmware=$device_firmware ;;
        stopped-alarm-blocked) name="$how, server stopped, then SIGTERM, the editor started with SIGALRM blocked"
                               firmware=$device_firmware ;;
        *) name=$how ;;
    esac
    [ "$how" = TERM,later-TERM ] && name="TERM, then TERM 1.5 s into the deactivation"
    [ -n "${sim_pid:-}" ] && [ "$firmware" = "$device_firmware" ] && [ "${with#update}" = "$with" ] ||
        start_device "$firmware"

    dir="$tmp/$number"
    export HOME="$dir/home" XDG_CONFIG_HOME="$dir/config" XDG_DATA_HOME="$dir/data" XDG_CACHE_HOME="$dir/cache" \
           XDG_RUNTIME_DIR="$dir/runtime"
    presets="$XDG_DATA_HOME/VesklundInstruments/Tavrel Editor"
    mkdir -p "$HOME/Desktop" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME" "$XDG_RUNTIME_DIR" "$presets"
    chmod 700 "$XDG_RUNTIME_DIR"
    if [ "$with" != first-start ]; then  # a new installation finds its preset folder empty
        cp "$source"/resources/presets/{Tavrel.json,Blank.tavrelpreset,setlist.json,settings.json} "$presets/"
        chmod u+w "$presets"/*
    fi
    case $with in
        update-empty)
            # All 64 slots empty.
            for ((slot = 0; slot < 64; slot++)); do printf '"%d": "[EMPTY]"\n' $slot; done |
                paste -sd, | sed 's/^/{/; s/$/}/' >"$presets/setlist.json" ;;
        update-gap)
            # The factory setlist with its second slot emptied (the send's compaction moves the rest up
            # and saves the file) and a member that is no slot (the save keeps a copy of the file aside
            # first and has the setlist tell the user so).
            sed -i 's/^\( *"1": \).*/\1"[EMPTY]",/; 1a\    "notes": "not a slot",' "$presets/setlist.json" ;;
    esac
    calls="$dir/calls.log"
    # The deactivation held until this file appears (for a signal that must land inside it).
    hold=""
    [ "$how" = close,TERM ] && hold="$dir/deactivation-goes-on"
}

# Starts the editor, its process id into $editor_pid. A background job of a script starts with SIGINT
# ignored (and the program keeps an ignored signal ignored), and so may all of a test run (nohup): the
# program gets the signals at their default here, as from a desktop or a terminal.
start_editor() {
    if [ "$how" = terminal ]; then
        start_in_terminal
    else
        env --default-signal=INT,TERM,HUP ${block:+--block-signal=$block} LD_PRELOAD="$calllog" \
            TAVREL_JACK_CALL_LOG="$calls" ${hold:+TAVREL_JACK_DEACTIVATE_HOLD="$hold"} \
            ${later_signal:+TAVREL_JACK_DEACTIVATE_SIGNAL_MS=1500} "$editor" \
            >"$dir/out.log" 2>"$dir/log" &
        editor_pid=$!
    fi
}
# Typed at the prompt of a terminal's shell: "sh start.sh", which runs "sh run.sh", whose process (and so
# its id) sh hands on to the editor, and records the editor's exit code. The hang-up reaches start.sh too:
# it waits on (its handler is not inherited by the editor, which starts with the signal's default).
start_in_terminal() {
    {
        printf 'echo $$ >%q\n' "$dir/pid"
        printf 'exec env LD_PRELOAD=%q TAVREL_JACK_CALL_LOG=%q %q >%q 2>%q\n' "$calllog" "$calls" "$editor" \
            "$dir/out.log" "$dir/log"
    } >"$dir/run.sh"
    {
        printf 'trap : HUP\n'
        printf 'sh %q\n' "$dir/run.sh"
        printf 'echo $? >%q\n' "$dir/status"
    } >"$dir/start.sh"
    exec {terminal_in}> >(exec env --default-signal=INT,TERM,HUP python3 "$source/tests/support/terminal.py" \
        "$dir/terminal.log" "sh $(printf %q "$dir/start.sh")")
    terminal_pid=$!
    wait_for '[ -s "$dir/pid" ]' 100 && editor_pid=$(cat "$dir/pid")
}

# Waits until the editor stands where the quit finds it: its JACK client active and the device
# recognised, or its first start's question made. False, with the reason told, when it does not get there.
wait_started() {
    if [ "$with" = first-start ]; then
        wait_for 'grep -qs "UserDialog created" "$dir/log" && grep -qs " jack_activate .* -> 0$" "$calls"' 300 && return 0
        echo "$name: the question did not show with the JACK client active"
    else
        wait_for 'grep -qs "ID Reply" "$dir/log" && grep -qs "second stage complete" "$dir/log"' 300 && return 0
        echo "$name: the device was not recognised after the start"
    fi
    tail -n 30 "$dir/log"
    kill -9 $editor_pid 2>/dev/null; wait $editor_pid 2>/dev/null
    [ "$how" = terminal ] && exec {terminal_in}>&-
    return 1
}

# A click on the menu bar's first menu; the keys go on to the third, Hardware, whose first entry (active
# as the menu opens) is the pedal calibration.
open_pedal_calibration() {
    "$sender" "Tavrel Editor" click 15 12 key Right key Right key Return >"$dir/send.out" 2>&1 ||
        problems+=("the menu entry: $(cat "$dir/send.out")")
    wait_for '[ "$(device_mode)" = "1 0" ]' 100 ||
        problems+=("the pedal calibration did not put the device into tether mode: mode $(device_mode)")
}

# The update window's Ok (258..338 x 310..334 of its 500 x 350 form, drawn 1.25 times as large), then its
# success; how many list messages the device had taken by then goes into $lists_before.
update_firmware() {
    wait_for '"$sender" Tavrel click 372 402 >"$dir/send.out" 2>&1' 100 ||
        problems+=("the update window's Ok: $(cat "$dir/send.out")")
    wait_for 'grep -q "^updateSuccessful = true" "$dir/log"' 600 || problems+=("the update did not succeed")
    ask_device sizes
    lists_before=$(wc -w <<<"${answer#sizes}")
}

# Whether the signal $2 is no longer pending for the process $1 (neither for one of its threads nor for
# the whole process): it has been delivered (or the process is gone).
delivered() {
    local bit=$((1 << ($2 - 1))) pending
    for pending in $(sed -n 's/^\(SigPnd\|ShdPnd\):[[:space:]]*//p' "/proc/$1/status" 2>/dev/null); do
        (((16#$pending & bit) != 0)) && return 1
    done
    return 0
}

# Once the deactivation is held, SIGTERM ("close,TERM"); the deactivation goes on only once that signal has
# been delivered.
signal_inside_deactivation() {
    wait_for 'grep -q " jack_deactivate holds " "$calls"' 100 || problems+=("the deactivation did not begin")
    kill -TERM $editor_pid
    wait_for "delivered $editor_pid 15" 100 || problems+=("the SIGTERM stayed pending")
    : >"$hold"
}

# The way out of $how, from the server log's mark on ($mark; the server stopped first where the case says
# so). Its start goes into $started (wall clock) and $first_signal_ms (monotonic).
quit_editor() {
    mark=$(wc -l <"$TAVREL_JACKD_LOG")
    [ "${with#stopped}" != "$with" ] && kill -STOP "$TAVREL_JACKD_PID"
    started=$(date +%s%N)
    monotonic_ms
    first_signal_ms=$now_ms
    case $how in
        close | close,TERM) "$closer" "Tavrel Editor" >"$dir/close.out" 2>&1 || problems+=("$(cat "$dir/close.out")") ;;
        terminal) exec {terminal_in}>&- ;;
        TERM,later-TERM) kill -TERM $editor_pid ;;
        *,*) kill -${how%,*} $editor_pid; sleep 0.001; kill -${how#*,} $editor_pid ;;
        *) kill -$how $editor_pid ;;
    esac
    [ -n "$hold" ] && signal_inside_deactivation
}

# The window has closed and the editor's end waits on the stopped server (its last JACK call has begun
# and does not return); one SIGTERM ends it, by SIGTERM, no sooner than 4 s and within 5 s of the signal.
# The server then goes on and drops the dead client.
end_waiting_editor() {
    wait_for 'grep -q "^closing" "$dir/log"' 100 || problems+=("the window did not close")
    wait_for 'tail -n 1 "$calls" | grep -q " begin "' 100 ||
        problems+=("the editor's end made no JACK call that waits on the server: $(tail -n 1 "$calls")")
    running $editor_pid || problems+=("the editor did not wait on the stopped server (the case shows nothing)")
    # Its end is seen as it comes (the editor is this shell's child); a guard kills it after 30 s.
    guard_editor $editor_pid
    monotonic_ms
    signalled_ms=$now_ms
    before_us=${EPOCHREALTIME/./}
    kill -TERM $editor_pid
    after_us=${EPOCHREALTIME/./}
    wait $editor_pid
    rc=$?
    monotonic_ms
    seen=$((now_ms - signalled_ms))
    kill $guard_pid 2>/dev/null
    wait $guard_pid 2>/dev/null
    [ $rc -eq 143 ] || problems+=("exit code $rc after $seen ms, not the end by SIGTERM")
    # The bound is 4 s from the signal; the README promises the end within 5 s. The end is timed by the
    # editor's own clock: its last log line, written as the bound ends it, sets the log's modification
    # time (this shell, starved on a loaded machine, may see the end a second later). Timed from before
    # the kill for "no sooner", from after it for "within", so a slow kill never fails an editor that
    # keeps the bound. A file's modification time comes from the kernel's coarse clock, up to a tick
    # (a few milliseconds) behind: "no sooner" allows 10 ms for it.
    ended=""
    if tail -n 1 "$dir/log" | grep -q "it ends now$"; then
        end_us=$(stat -c %.6Y "$dir/log")
        end_us=${end_us/./}
        ended=$(((end_us - after_us) / 1000))
        [ $(((end_us - before_us) / 1000)) -ge 3990 ] && [ $ended -lt 5000 ] ||
            problems+=("ended $ended ms after the SIGTERM ($(((end_us - before_us) / 1000)) ms after the moment before it; 4 s to 5 s wanted)")
    else
        problems+=("the bound did not end the editor (seen ending after $seen ms): $(tail -n 1 "$dir/log")")
    fi
    kill -CONT "$TAVREL_JACKD_PID"
    # The server finds the client dead at its next cycles and drops it, with its wake-up file.
    wait_for '! jack_lsp 2>/dev/null | grep -q "^Tavrel Editor" && [ -z "$(editor_wake_files)" ]' 100 ||
        problems+=("the server kept the dead client: $(jack_lsp 2>/dev/null | grep "^Tavrel Editor") $(editor_wake_files)")
}

# The editor's end within $1 tenths of a second (killed after that), the time since the quit in $ended,
# and its exit code, which must be $2 (in the terminal: the shell that ran it records it).
check_end() {
    wait_for '! running $editor_pid' "$1" || kill -9 $editor_pid 2>/dev/null
    ended=$(( ($(date +%s%N) - started) / 1000000 ))
    if [ "$how" = terminal ]; then
        # The terminal ends with its shell; start.sh records the editor's exit code once it has ended.
        wait $terminal_pid || problems+=("the terminal: $(tail -c 300 "$dir/terminal.log")")
        rc=""
        wait_for '[ -s "$dir/status" ]' 100 && rc=$(cat "$dir/status")
        [ "$rc" = "$2" ] || problems+=("exit code ${rc:-not recorded} after $ended ms (want $2)")
    else
        wait $editor_pid
        rc=$?
        [ $rc -eq "$2" ] || problems+=("exit code $rc after $ended ms (want $2)")
    fi
    if [ -n "$later_signal" ]; then
        # The second SIGTERM went out inside the deactivation, a second or more after the first (sooner would
        # be the same quit, and the case would show nothing), and was delivered before the deactivation went on.
        local sent delivered_at
        sent=$(grep " jack_deactivate sends SIGTERM " "$calls" | head -n1 | cut -d' ' -f1)
        delivered_at=$(grep -n " jack_deactivate SIGTERM delivered " "$calls" | head -n1 | cut -d: -f1)
        if [ -z "$sent" ] || [ -z "$delivered_at" ]; then
            problems+=("the deactivation sent no second SIGTERM, or it was not delivered")
        else
            second_after=$(((${sent/./} - started) / 1000000))
            [ $second_after -ge 1000 ] ||
                problems+=("the second SIGTERM came $second_after ms after the first (the same quit: the case shows nothing)")
        fi
    fi
}

# The call log shows the client deactivated, then closed, both without an error.
check_client_closed() {
    local deactivated closed
    deactivated=$(grep -n " jack_deactivate - -> 0$" "$calls" | head -n1 | cut -d: -f1)
    closed=$(grep -n " jack_client_close end -> 0$" "$calls" | tail -n1 | cut -d: -f1)
    [ -n "$deactivated" ] || problems+=("no jack_deactivate without an error in the call log")
    [ -n "$closed" ] || problems+=("no jack_client_close without an error in the call log")
    [ -n "$deactivated" ] && [ -n "$closed" ] && [ "$deactivated" -gt "$closed" ] &&
        problems+=("the client was closed before it was deactivated")
}

# The server has let the client go (its ports and its wake-up file) only after the cycles that would find
# it dead, had it ended without closing: what the server says of it is in its log by then, and it must be
# nothing.
check_server_quiet() {
    local server_lines
    wait_for '! jack_lsp 2>/dev/null | grep -q "^Tavrel Editor" && [ -z "$(editor_wake_files)" ]' 100 ||
        problems+=("the server kept the editor's client: $(jack_lsp 2>/dev/null | grep "^Tavrel Editor") $(editor_wake_files)")
    server_lines=$(tail -n +$((mark + 1)) "$TAVREL_JACKD_LOG" | grep -E "SuspendRefNum error|abnormally")
    [ -z "$server_lines" ] || problems+=("the server: $server_lines")
}

# After a quit at the update's success: what the device took since (the list messages' sizes), what the
# log says, and no new copy of the editor.
check_update_end() {
    local n setlist=0 settings=0 copies
    ask_device sizes
    read -r -a sizes <<<"${answer#sizes}"
    new_sizes=("${sizes[@]:${lists_before:-0}}")
    for n in "${new_sizes[@]}"; do
        [ "$n" -gt 1000 ] && setlist=1  # one list message of all the setlist's presets
        [ "$n" -eq 59 ] && settings=1   # the settings record, joined from its F0 to its F7
    done
    case $with in
        update-empty)
            # Nothing to send: what the notice would say goes to the log, and the quit goes on.
            grep -qF "The setlist is empty: nothing was sent to the Tavrel." "$dir/log" ||
                problems+=("the log does not say that the setlist is empty") ;;
        update-gap)
            # The compaction before the send saved the file and the setlist raised its notice.
            grep -qF "which the setlist does not keep" "$dir/log" ||
                problems+=("the setlist raised no notice about the member that is no slot (the case shows nothing)") ;;
    esac
    [ "$with" = update-empty ] || [ $setlist -eq 1 ] ||
        problems+=("the setlist did not reach the device: list messages since the success of ${new_sizes[*]:-no} bytes")
    [ $settings -eq 1 ] ||
        problems+=("no whole settings record reached the device: list messages since the success of ${new_sizes[*]:-no} bytes")
    grep -q "dropping queued bytes" "$dir/log" && problems+=("$(grep -m1 "dropping queued bytes" "$dir/log")")
    grep -q "the program is quitting; it does not start again" "$dir/log" ||
        problems+=("the update window's close did not see the quit")
    copies=$(editor_copies)
    if [ -n "$copies" ]; then
        problems+=("a new copy of the editor started: $copies")
        kill -9 $copies 2>/dev/null
    fi
}

# With the pedal calibration open at the quit: the device has left tether mode, back in standalone mode.
check_standalone() {
    local mode
    mode=$(device_mode)
    [ "$mode" = "0 1" ] || problems+=("the device was left with tether and standalone at \"$mode\" (want \"0 1\")")
}

report() {
    local outcome="exit $want_rc"
    [ "$how" = terminal ] && outcome="ended"
    if [ ${#problems[@]} -eq 0 ]; then
        case $with in
            stopped*) echo "$name: one SIGTERM ended the waiting editor after $ended ms (seen here after $seen ms)" ;;
            update) echo "$name: $outcome after $ended ms; deactivated and closed; the setlist and the settings sent, no new copy" ;;
            update-empty) echo "$name: $outcome after $ended ms; deactivated and closed; the settings sent, no setlist" \
                               "(said in the log), no new copy" ;;
            update-gap) echo "$name: $outcome after $ended ms; deactivated and closed; the notice in the log, the setlist and" \
                             "the settings sent, no new copy" ;;
            pedal) echo "$name: $outcome after $ended ms; deactivated and closed; the device out of tether mode, standalone" ;;
            *) echo "$name: $outcome after $ended ms${second_after:+ (the second SIGTERM after $second_after ms)};" \
                    "deactivated and closed; the server logged nothing about the client" ;;
        esac
    else
        fail=1
        echo "$name: FAILED"
        printf '  %s\n' "${problems[@]}"
        echo "  -- the editor's last lines"; tail -n 15 "$dir/log" | sed 's/^/  /'
        echo "  -- its JACK calls"; tail -n 15 "$calls" 2>/dev/null | sed 's/^/  /'
    fi
}

fail=0
number=0
for case in "${cases[@]}"; do
    read -r how with <<<"$case"
    number=$((number + 1))
    problems=() editor_pid="" second_after="" block="" want_rc=0 bound=100 later_signal=""
    [ "$how" = TERM,later-TERM ] && later_signal=1
    if [ "$with" = stopped-alarm-blocked ]; then
        block=ALRM
        # The mask a program starts with is the one env gives it (the case shows nothing otherwise).
        mask=$(env --block-signal=$block sed -n 's/^SigBlk:[[:space:]]*//p' /proc/self/status)
        (((16#${mask:-0} & (1 << 13)) != 0)) || problems+=("env --block-signal=ALRM leaves SIGALRM unblocked")
    fi
    [ "$with" = first-start ] && want_rc=2          # the question's way out ends the program with 2
    [ "$with" = update-gap ] && bound=150
    begin_case
    start_editor
    wait_started || { fail=1; continue; }
    case $with in
        pedal) open_pedal_calibration ;;
        update*) update_firmware ;;
    esac
    quit_editor
    if [ "${with#stopped}" != "$with" ]; then
        end_waiting_editor
    else
        check_end $bound $want_rc
        check_client_closed
        check_server_quiet
        case $with in
            update*) check_update_end ;;
            pedal) check_standalone ;;
        esac
    fi
    report
done
stop_device
exit $fail
