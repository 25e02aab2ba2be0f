#!/bin/sh
# Runs each form generator into a temporary file and compares it with the committed form.
# usage: check_generated_forms.sh <python3> <source dir>
set -u
python=$1
src=$2
tmp=$(mktemp -d) || exit 1
trap 'rm -rf "$tmp"' EXIT
status=0
for pair in gen_cvcal_form.py:cvCal.ui gen_setlist_form.py:setlistForm.ui; do
    script=${pair%%:*}
    form=${pair#*:}
    if ! "$python" "$src/scripts/$script" "$tmp/$form" >/dev/null; then
        echo "FAIL: scripts/$script did not run"
        status=1
    elif ! cmp -s "$tmp/$form" "$src/forms/$form"; then
        echo "FAIL: scripts/$script does not write forms/$form as committed:"
        diff -u "$src/forms/$form" "$tmp/$form" | head -40
        status=1
    else
        echo "ok: scripts/$script writes forms/$form"
    fi
done
exit $status
