#!/usr/bin/env bash
# Reads JACK 2's machine-wide server registry: the shared memory segment /jack-shm-registry, which holds
# 8 server slots for every user of the machine. A server takes a slot when it starts and gives it back
# when it stops on SIGTERM; a server that dies on SIGKILL keeps its slot until a server of the same name
# (and user) starts again. The test servers are named "tavrel-test-OWNER-..." (run_with_jack.sh), OWNER
# being the process id of the script that runs the test and frees a slot its server left, so their slots
# can be told from other users' servers.
#
#   jack_registry.sh list               every slot: pid, live or gone, user id, server name
#   jack_registry.sh check              fails (exit 1) naming each slot that a gone test server of this
#                                       user holds after its owner finished (a test still running may
#                                       have killed its server and be about to start it again)
#   jack_registry.sh reclaim [NAME...]  frees the slots held by gone test servers of these names (without
#                                       names: of every finished owner): starts a server of the same name
#                                       and stops it with SIGTERM
# JACK_REGISTRY: the file to read (/dev/shm/jack-shm-registry unless set).
# A slot counts as live while its process exists and is a JACK server.
set -u
registry=${JACK_REGISTRY:-/dev/shm/jack-shm-registry}
test_prefix="tavrel-test-"
uid=$(id -u)

# The slots in use, one a line: "index pid uid name". JACK names a slot "jack-UID:SERVER:".
slots() {
    [ -r "$registry" ] || return 0
    local header count=8 entry i off pid name owner
    # The header in 32-bit words: magic ("JACK"), protocol and type, size, header length, entry length,
    # then the 8 server slots, each a pid and a name.
    read -r -a header < <(od -A n -t d4 -v -N 4096 "$registry" | tr -s ' \n' ' ')
    [ "${header[0]:-}" = "1245791051" ] || { echo "jack_registry: $registry is not a JACK registry" >&2; return 2; }
    entry=$(((header[4] - 24) / count))
    for ((i = 0; i < count; i++)); do
        off=$((24 + i * entry))
        pid=${header[off / 4]}
        [ "$pid" != "0" ] || continue
        name=$(tail -c +$((off + 5)) "$registry" | head -c $((entry - 4)) | tr '\0' '\n' | head -n 1)
        owner=${name#jack-}
        owner=${owner%%:*}
        name=${name#jack-*:}
        echo "$i $pid $owner ${name%:}"
    done
}

live() {
    local comm
    comm=$(cat "/proc/$1/comm" 2>/dev/null) || return 1
    case $comm in jackd | jackdbus) return 0 ;; *) return 1 ;; esac
}

# "index pid name" of the slots held by this user's gone test servers.
gone_test_slots() {
    local i pid user name
    while read -r i pid user name; do
        [ "$user" = "$uid" ] || continue
        case $name in "$test_prefix"*) live "$pid" || echo "$i $pid $name" ;; esac
    done < <(slots)
}

# Whether the test script that named the server still runs.
owner_runs() {
    local owner=${1#"$test_prefix"}
    owner=${owner%%-*}
    case $owner in '' | *[!0-9]*) return 1 ;; esac
    { tr '\0' ' ' <"/proc/$owner/cmdline"; } 2>/dev/null |
        grep -qE '(run_with_jack|stress_server_loss|stress_recognition|test_registry_slots)\.sh'
}

# The gone test slots whose owner has finished.
left_slots() {
    local i pid name
    gone_test_slots | while read -r i pid name; do owner_runs "$name" || echo "$i $pid $name"; done
}

# Starts a server under NAME, waits until it holds a slot, and stops it with SIGTERM: JACK frees the
# dead namesake's slot when the new server registers, and the new server's own when it stops.
reclaim_one() {
    local name=$1 pid t
    JACK_NO_AUDIO_RESERVATION=1 jackd -n "$name" -S -d dummy -r 48000 -p 512 >/dev/null 2>&1 &
    pid=$!
    for ((t = 0; t < 100; t++)); do
        slots | grep -q "^[0-9]* $pid " && break
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
    done
    kill -TERM "$pid" 2>/dev/null
    for ((t = 0; t < 200; t++)); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    if kill -0 "$pid" 2>/dev/null; then
        echo "jack_registry: the server $name (pid $pid) did not stop on SIGTERM" >&2
        return 1
    fi
    wait "$pid" 2>/dev/null
    if gone_test_slots | grep -q " $name\$"; then
        echo "jack_registry: the slot of $name is still held" >&2
        return 1
    fi
}

case ${1:-list} in
    list)
        slots | while read -r i pid user name; do
            state=gone
            live "$pid" && state=live
            echo "slot $i: pid $pid $state uid $user $name"
        done
        ;;
    check)
        held=$(left_slots)
        [ -z "$held" ] && exit 0
        echo "jack_registry: JACK's server registry ($registry) holds slots of test servers that are gone" \
             "(killed and never started again); each keeps one of the machine's 8 server slots until a" \
             "server of its name starts:" >&2
        echo "$held" | while read -r i pid name; do echo "  slot $i: pid $pid, server $name" >&2; done
        echo "free them with: $0 reclaim" >&2
        exit 1
        ;;
    reclaim)
        shift
        names=("$@")
        [ ${#names[@]} -gt 0 ] || mapfile -t names < <(left_slots | cut -d' ' -f3 | sort -u)
        rc=0
        for name in "${names[@]}"; do
            case $name in "$test_prefix"*) ;; *) echo "jack_registry: $name is no test server's name" >&2; rc=1; continue ;; esac
            gone_test_slots | grep -q " $name\$" || continue
            reclaim_one "$name" || rc=1
        done
        exit $rc
        ;;
    *)
        awk 'NR > 1 && /^#/ { print; next } NR > 1 { exit }' "$0" >&2
        exit 2
        ;;
esac
