#!/usr/bin/env bash
# Fails when a product library or program carries a test double: the in-memory MIDI system and the other
# test-only classes live in the test support and must never reach what a user runs.
set -u
status=0
for f in "$@"; do
    if [ ! -f "$f" ]; then
        echo "check_product_symbols: $f not found" >&2
        status=1
        continue
    fi
    found=$(nm -C "$f" 2>/dev/null | grep -E 'FakeMidiBackend|RecordingMidiBackend|SimulatedDevice' | head -n 5)
    if [ -n "$found" ]; then
        echo "check_product_symbols: $f holds test-only code:" >&2
        echo "$found" >&2
        status=1
    fi
done
[ $status -eq 0 ] && echo "check_product_symbols: $# files hold no test-only code"
exit $status
