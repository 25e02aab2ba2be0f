#!/usr/bin/env bash
# stress_server_loss.sh refuses, before anything starts and on a line that says why, a command that would run
# nothing or not what was asked: a name that is no test of it, a test that is not built, a test named twice,
# a build folder that is not there, numbers that make no runs, no signals; and takes options written after
# the test names as options. No JACK server is needed, and none may start.
#
# The script runs from a folder of copies of tests/jack's scripts, whose build folder (build/ beside the
# sources) is an empty one of this test's: a command whose options were taken for names meets no built test
# there, and never starts the machine's. A second build folder holds a stand-in for jack_test_device_link.
# Each case runs with TMPDIR in a folder of its own, which must stay empty: the script makes its output
# folder there only once the command is accepted, just before the runs start.
# A command the script accepted by mistake must not reach the machine's JACK servers: every JACK program
# (jackd, jack_lsp, ...) is a stand-in first on PATH that notes its call and fails, and so is the stand-in
# test; JACK_REGISTRY points jack_registry.sh at a folder of this test's, and libjack may start no server.
# Any such call fails the case. As root, the test also runs with a /dev/shm of its own (a mount namespace).
set -u
if [ -z "${TAVREL_ARGS_SHM:-}" ] && [ "$(id -u)" -eq 0 ] && unshare -m --propagation private true 2>/dev/null; then
    exec env TAVREL_ARGS_SHM=1 unshare -m --propagation private sh -c \
        'mount -t tmpfs -o size=16m,mode=1777 tmpfs /dev/shm; exec "$@"' sh bash "$0" "$@"
fi
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=tests/support/started_programs.sh
. "$here/../support/started_programs.sh"

mkdir -p "$tmp/src/tests/jack" "$tmp/src/build" "$tmp/built/tests" "$tmp/tmpdir" "$tmp/bin" "$tmp/shm"
for f in stress_server_loss.sh run_with_jack.sh jack_registry.sh; do cp "$here/$f" "$tmp/src/tests/jack/$f"; done
stress=$tmp/src/tests/jack/stress_server_loss.sh
empty=$tmp/src/build
built=$tmp/built
calls=$tmp/calls
: >"$calls"
stand_in() {
    printf '#!/bin/sh\necho "%s $*" >>"%s"\nexit 1\n' "$1" "$calls" >"$2"
    chmod +x "$2"
}
stand_in jack_test_device_link "$built/tests/jack_test_device_link"
for p in jackd jackdbus jack_lsp $(compgen -c jack); do stand_in "$p" "$tmp/bin/$p"; done
export PATH="$tmp/bin:$PATH" JACK_REGISTRY="$tmp/shm/jack-shm-registry" JACK_NO_START_SERVER=1

not_a_test='is not a test this script runs \(jack_test_server_loss_e2e, jack_test_device_link, jack_test_fw_update_e2e\)'
# exit status | a line the output must hold (a regular expression for the whole line); every other line that
# starts with "stress: " must be that line too | the arguments (evaluated)
cases=(
    "2|stress: jack_test_nonesuch $not_a_test|jack_test_nonesuch"
    # The default test, not built.
    "2|stress: jack_test_server_loss_e2e is not built: no $empty/tests/jack_test_server_loss_e2e|-n 1"
    # Options after the name: not names, and -b's folder is the one looked in.
    "2|stress: jack_test_fw_update_e2e is not built: no $empty/tests/jack_test_fw_update_e2e|jack_test_fw_update_e2e -n 2 -j 2"
    "2|stress: jack_test_fw_update_e2e is not built: no $built/tests/jack_test_fw_update_e2e|jack_test_device_link jack_test_fw_update_e2e -b \"\$built\" -s KILL"
    # A built test beside a wrong name does not start either.
    "2|stress: jack_test_nonesuch $not_a_test|-b \"\$built\" jack_test_device_link jack_test_nonesuch"
    "2|stress: -n takes a whole number above 0, not \"0\"|jack_test_device_link -b \"\$built\" -n 0"
    "2|stress: -n takes a whole number above 0, not \"ten\"|-b \"\$built\" -n ten jack_test_device_link"
    # -j 0 waited for a free place for ever.
    "2|stress: -j takes a whole number above 0, not \"0\"|-b \"\$built\" jack_test_device_link -j 0"
    "2|stress: -t takes a whole number above 0, not \"2m\"|-b \"\$built\" jack_test_device_link -t 2m"
    "2|stress: -s takes one signal or more \(TERM, KILL\)|-b \"\$built\" jack_test_device_link -s ''"
    "2|.*: illegal option -- x|jack_test_device_link -x"
    # -a takes the next word whatever it is (not the end of the options); an option's value may be in its word.
    "2|stress: jack_test_device_link is not built: no $empty/tests/jack_test_device_link|-a -- jack_test_device_link -n1"
    # After "--" every word is a name.
    "2|stress: -n $not_a_test|-b \"\$built\" jack_test_device_link -- -n"
    # A name given again, also after "--" or a third time: one line, and nothing runs. The runs would
    # share their numbers, server names and logs.
    "2|stress: jack_test_device_link is named more than once \(-n sets how many runs a test gets\)|-b \"\$built\" -n 2 jack_test_device_link jack_test_device_link"
    "2|stress: jack_test_device_link is named more than once \(-n sets how many runs a test gets\)|jack_test_device_link -b \"\$built\" -n 1 -- jack_test_device_link jack_test_device_link"
    # A build folder that is not there, or is a file.
    "2|stress: the build folder $tmp/nonesuch \(-b\) is not there or cannot be entered|-b \"\$tmp/nonesuch\" jack_test_device_link"
    "2|stress: the build folder $stress \(-b\) is not there or cannot be entered|jack_test_device_link -n 1 -b \"\$stress\""
    "0|#   stress_server_loss.sh \[-n RUNS\] .*\[TEST\.\.\.\]|jack_test_nonesuch -h"
)
# -p needs root, and is taken after a name too.
if [ "$(id -u)" -eq 0 ]; then
    cases+=("2|stress: jack_test_device_link is not built: no $empty/tests/jack_test_device_link|jack_test_device_link -p")
    # With a /dev/shm of each run's own, a name given again is refused all the same.
    cases+=("2|stress: jack_test_device_link is named more than once \(-n sets how many runs a test gets\)|-p -b \"\$built\" jack_test_device_link -n 1 jack_test_device_link")
else
    cases+=("2|stress: -p needs root|jack_test_device_link -p")
fi

failed=0
for c in "${cases[@]}"; do
    IFS='|' read -r want line words <<<"$c"
    eval "set -- $words"
    # A guard only: every case ends at once unless the script waits for ever.
    TMPDIR=$tmp/tmpdir timeout -k 5 30 "$stress" "$@" >"$tmp/output" 2>&1
    rc=$?
    problem=""
    if [ $rc -ne "$want" ]; then
        problem="exit $rc, not $want"
    elif ! grep -qxE -- "$line" "$tmp/output"; then
        problem="no line \"$line\""
    elif grep '^stress: ' "$tmp/output" | grep -qvxE -- "$line"; then
        problem="another \"stress: \" line than \"$line\""
    elif [ -n "$(ls -A "$tmp/tmpdir")" ]; then
        problem="the runs were started (an output folder was made: $(ls -A "$tmp/tmpdir"))"
    fi
    if [ -s "$calls" ]; then
        problem="${problem:+$problem; }a JACK program or the test was started: $(sort "$calls" | uniq -c | tr -s ' \n' ' ')"
    fi
    if [ -n "$problem" ]; then
        echo "FAIL: stress_server_loss.sh $words: $problem; its output:"
        cat "$tmp/output"
        failed=1
    fi
    find "$tmp/tmpdir" "$tmp/shm" -mindepth 1 -delete
    : >"$calls"
done
[ $failed -eq 0 ] && echo "stress_server_loss.sh: ${#cases[@]} commands refused or answered as they should"
exit $failed
