#!/usr/bin/env bash
# Runs a test program as a user who is not root (uid and gid 65534), as a developer's own account runs
# the tests: root reads every file, so a test that reads back a file it made unreadable passes as root
# only. Run by such a user already, there is nothing to add (exit 77: skipped).
#   run_as_other_user.sh program [args...]
# The program, and the folders on its path, must be readable by every user. Its TMPDIR is a folder of
# its own, removed afterwards.
set -u
[ "$(id -u)" -eq 0 ] || { echo "run_as_other_user: not root, so the test runs as another user already"; exit 77; }
command -v setpriv >/dev/null || { echo "run_as_other_user: setpriv (util-linux) not found" >&2; exit 1; }
as_other() { setpriv --reuid=65534 --regid=65534 --clear-groups --inh-caps=-all "$@"; }
# A checkout in a folder closed to others (mktemp -d makes one) cannot be run as another user: skipped.
as_other test -x "$1" || { echo "run_as_other_user: uid 65534 cannot reach $1 (a folder on its path closed to others); skipped"; exit 77; }
base=${TMPDIR:-/tmp}
as_other test -w "$base" -a -x "$base" || base=/tmp
tmp=$(mktemp -d "$base/tavrel-other-user.XXXXXX") || exit 1
trap 'rm -rf "$tmp"' EXIT
chown 65534:65534 "$tmp"
TMPDIR=$tmp as_other "$@"
