#!/usr/bin/env bash
# stress_server_loss.sh runs as its help says, once and briefly: one run of the server-loss test with a
# private /dev/shm (-p), its server stopped with SIGKILL, must be counted as passed. Options are given on
# both sides of the test's name, as the help allows. Skipped (exit 77) where no private /dev/shm can be
# had: not root, or no mount namespace (unshare or the mount refused).
#   test_stress_server_loss.sh BUILD_DIR
# The script's outputs go to a folder of this script's own, shown when the run fails and removed at the
# end. A Ctrl-C or SIGTERM here stops the run through its wrapper (run_with_jack.sh, which stops its server
# and peers and removes its own temporary folder) before the folder goes.
set -u
here=$(cd "$(dirname "$0")" && pwd)
build=$1
name=jack_test_server_loss_e2e
[ "$(id -u)" -eq 0 ] || { echo "stress_server_loss.sh -p needs root for a private /dev/shm; not root: skipped"; exit 77; }
unshare -m --propagation private sh -c 'mount -t tmpfs tmpfs /dev/shm' 2>/dev/null ||
    { echo "no mount namespace with a /dev/shm of its own here (unshare or mount refused): skipped"; exit 77; }

tmp=$(mktemp -d "${TMPDIR:-/tmp}/tavrel-stress-once.XXXXXX") || exit 1
stress=""
# The processes below a process id, deepest first, down to the leaders of sessions of their own (each
# run's wrapper: run_with_jack.sh): "run PID" for those, "other PID" for the rest.
below() {
    local child
    for child in $(pgrep -P "$1"); do
        if [ "$(ps -o sid= -p "$child" | tr -d ' ')" = "$child" ]; then
            echo "run $child"
        else
            below "$child"
            echo "other $child"
        fi
    done
}
# Stopped early: the script and its watchdog go first, then each run's wrapper stops what it started (its
# JACK server, peers and test program); the folder goes once they have ended.
stop() {
    trap ':' INT TERM HUP
    if [ -n "$stress" ]; then
        local runs=() kind p
        while read -r kind p; do
            if [ "$kind" = run ]; then runs+=("$p"); else kill -KILL "$p" 2>/dev/null; fi
        done < <(below "$stress")
        kill -KILL "$stress" 2>/dev/null
        wait "$stress" 2>/dev/null
        for p in "${runs[@]}"; do kill -TERM "$p" 2>/dev/null; done
        for p in "${runs[@]}"; do
            for _ in $(seq 300); do kill -0 "$p" 2>/dev/null || break; sleep 0.1; done
        done
    fi
    rm -rf "$tmp"
}
trap stop EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP

"$here/stress_server_loss.sh" -p -b "$build" -o "$tmp/out" "$name" -n 1 -j 1 -s KILL -t 200 \
    >"$tmp/report" 2>&1 &
stress=$!
wait "$stress"
rc=$?
stress=""
cat "$tmp/report"
# Exactly one run, and it passed: not the ten of the default -n, not a command refused (a test not built).
if ! grep -q "^$name: 1 runs: 1 passed, 0 failed, 0 hung" "$tmp/report"; then
    echo "FAIL: not one passed run of $name (exit $rc); its output:"
    cat "$tmp/out/$name.1.log" 2>/dev/null
    exit 1
fi
exit $rc
