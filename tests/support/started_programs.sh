# Sourced by the test scripts that start programs of their own. Gives them a temporary folder ($tmp, named
# after the script) removed at exit, the processes they add to `pids` stopped in reverse order at exit,
# wait_for, and start_xvfb: an X server of the script's own, reached through an abstract socket only, so
# that nothing of it is left in /tmp.
tmp=$(mktemp -d "${TMPDIR:-/tmp}/tavrel-$(basename "$0" .sh).XXXXXX")
pids=()
cleanup() {
    for ((i = ${#pids[@]} - 1; i >= 0; i--)); do kill "${pids[i]}" 2>/dev/null; wait "${pids[i]}" 2>/dev/null; done
    rm -rf "$tmp"
}
trap cleanup EXIT

# Waits up to $2 tenths of a second for the command $1 to succeed.
wait_for() {
    for ((t = 0; t < $2; t++)); do eval "$1" && return 0; sleep 0.1; done
    return 1
}

# Starts Xvfb and exports DISPLAY for it; exits the script when it does not start.
start_xvfb() {
    Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -nolisten unix 3>"$tmp/display" 2>"$tmp/xvfb.log" &
    pids+=($!)
    wait_for '[ -s "$tmp/display" ]' 100 || { echo "Xvfb did not start"; cat "$tmp/xvfb.log"; exit 1; }
    export DISPLAY=":$(head -n1 "$tmp/display")"
}
