#!/usr/bin/env bash
# Reads JACK 2's machine-wide server registry: the shared memory segment /jack-shm-registry, which holds
# 8 server slots for every user of the machine. A server takes a slot when it starts and gives it back
# when it stops on SIGTERM; a server that dies on SIGKILL keeps its slot until a server of the same name
# (and user) starts again. The test servers are named "tavrel-test-OWNER-..." (run_with_jack.sh), OWNER
# being the process id of the script that runs the test and frees a slot its server left, so their slots
# can be told from other users' servers.
# A killed server also leaves files beside the registry that no later server removes: its sockets
# (jack_SERVER_UID_N) and the semaphores of the clients it had (jack_sem.UID_SERVER_CLIENT); its own
# semaphores and sockets go when a server of its name starts and stops again.
#
#   jack_registry.sh list               every slot: pid, live or gone, user id, server name; then the
#                                       files of this user's test servers
#   jack_registry.sh check              fails (exit 1) naming each slot that a gone test server of this
#                                       user holds, and each file such a server left, after its owner
#                                       finished (a test still running may have killed its server and be
#                                       about to start it again)
#   jack_registry.sh reclaim [NAME...]  frees the slots held by gone test servers of these names (without
#                                       names: of every finished owner): starts a server of the same name
#                                       and stops it with SIGTERM; then removes the files those servers
#                                       left
# JACK_REGISTRY: the file to read (/dev/shm/jack-shm-registry unless set); JACK's other files are in its
# folder.
# A slot counts as live while its process exists, is a JACK server and is no zombie.
set -u
registry=${JACK_REGISTRY:-/dev/shm/jack-shm-registry}
shm_dir=$(dirname "$registry")
test_prefix="tavrel-test-"
uid=$EUID

# The slots in use, one a line: "index pid uid name". JACK names a slot "jack-UID:SERVER:".
slots() {
    [ -r "$registry" ] || return 0
    local header count=8 entry end at=0 i pid name owner chunk chunks LC_ALL=C
    # The header in 32-bit words: magic ("JACK"), protocol and type, size, header length, entry length,
    # then the 8 server slots, each a pid and a name.
    read -r -d '' -a header < <(od -A n -t d4 -v -N 4096 "$registry")
    [ "${header[0]:-}" = "1245791051" ] || { echo "jack_registry: $registry is not a JACK registry" >&2; return 2; }
    entry=$(((header[4] - 24) / count))
    end=$((24 + count * entry))
    # The names without a process of their own (this runs often, and a loaded machine makes each process
    # slow to start): the file in pieces between NUL bytes, up to the end of the last slot. A process
    # id's highest byte is 0, so each name starts a piece; the offsets count bytes (LC_ALL=C).
    mapfile -d '' -t -n "$end" chunks <"$registry"
    for chunk in "${chunks[@]}"; do
        if ((at >= 28 && (at - 28) % entry == 0)); then
            i=$(((at - 28) / entry))
            ((i < count)) || break
            pid=${header[(at - 4) / 4]}
            if [ "$pid" != "0" ] && [ -n "$chunk" ]; then
                owner=${chunk#jack-}
                owner=${owner%%:*}
                name=${chunk#jack-*:}
                echo "$i $pid $owner ${name%:}"
            fi
        fi
        at=$((at + ${#chunk} + 1))
        ((at < end)) || break
    done
}

live() {
    local comm stat
    { read -r comm <"/proc/$1/comm"; } 2>/dev/null || return 1
    case $comm in jackd | jackdbus) ;; *) return 1 ;; esac
    # A killed server that its parent has not waited for yet is a zombie under the same name: its state
    # (after the name in parentheses) tells.
    { read -r stat <"/proc/$1/stat"; } 2>/dev/null || return 1
    stat=${stat##*) }
    case ${stat%% *} in Z | X) return 1 ;; esac
    return 0
}

# "index pid name" of the slots held by this user's gone test servers.
gone_test_slots() {
    local i pid user name
    while read -r i pid user name; do
        [ "$user" = "$uid" ] || continue
        case $name in "$test_prefix"*) live "$pid" || echo "$i $pid $name" ;; esac
    done < <(slots)
}

# Whether a live server of this user runs under the name.
server_live() {
    local i pid user name
    while read -r i pid user name; do
        [ "$user" = "$uid" ] && [ "$name" = "$1" ] && live "$pid" && return 0
    done < <(slots)
    return 1
}

# Whether the test script that named the server still runs.
owner_runs() {
    local owner=${1#"$test_prefix"} args
    owner=${owner%%-*}
    case $owner in '' | *[!0-9]*) return 1 ;; esac
    mapfile -d '' -t args 2>/dev/null <"/proc/$owner/cmdline" || return 1
    [[ " ${args[*]} " =~ (run_with_jack|stress_server_loss|stress_recognition|test_registry_slots)\.sh ]]
}

# The gone test slots whose owner has finished.
left_slots() {
    local i pid name
    gone_test_slots | while read -r i pid name; do owner_runs "$name" || echo "$i $pid $name"; done
}

# This user's files of test servers beside the registry, one a line: "server path". A test server's
# name holds no "_", which JACK puts between the parts of these names.
test_files() {
    local f base server
    for f in "$shm_dir/jack_sem.${uid}_$test_prefix"* "$shm_dir/jack_$test_prefix"*"_${uid}_"*; do
        [ -e "$f" ] || continue
        base=${f##*/}
        case $base in
            jack_sem.*) server=${base#"jack_sem.${uid}_"} ;;
            *) server=${base#jack_} ;;
        esac
        echo "${server%%_*} $f"
    done
}

# The files of gone test servers whose owner has finished.
left_files() {
    local server path
    test_files | while read -r server path; do
        owner_runs "$server" || server_live "$server" || echo "$server $path"
    done
}

# Removes the files of the server NAME, once no server of that name runs.
remove_files() {
    local name=$1 server path rc=0
    if server_live "$name"; then
        echo "jack_registry: the server $name runs; its files stay" >&2
        return 1
    fi
    while read -r server path; do
        [ "$server" = "$name" ] || continue
        rm -f -- "$path" || rc=1
    done < <(test_files)
    return $rc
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
        test_files | while read -r server path; do echo "file of $server: $path"; done
        ;;
    check)
        held=$(left_slots)
        files=$(left_files)
        [ -z "$held$files" ] && exit 0
        if [ -n "$held" ]; then
            echo "jack_registry: JACK's server registry ($registry) holds slots of test servers that are gone" \
                 "(killed and never started again); each keeps one of the machine's 8 server slots until a" \
                 "server of its name starts:" >&2
            echo "$held" | while read -r i pid name; do echo "  slot $i: pid $pid, server $name" >&2; done
        fi
        if [ -n "$files" ]; then
            echo "jack_registry: $shm_dir holds files of test servers that are gone (the sockets of a killed" \
                 "server, the semaphores of the clients it had):" >&2
            echo "$files" | while read -r name path; do echo "  server $name: $path" >&2; done
        fi
        echo "free and remove them with: $0 reclaim" >&2
        exit 1
        ;;
    reclaim)
        shift
        names=("$@")
        [ ${#names[@]} -gt 0 ] || mapfile -t names < <({ left_slots | cut -d' ' -f3; left_files | cut -d' ' -f1; } | sort -u)
        rc=0
        for name in "${names[@]}"; do
            case $name in "$test_prefix"*) ;; *) echo "jack_registry: $name is no test server's name" >&2; rc=1; continue ;; esac
            if gone_test_slots | grep -q " $name\$"; then
                reclaim_one "$name" || rc=1
            fi
            remove_files "$name" || rc=1
        done
        exit $rc
        ;;
    *)
        awk 'NR > 1 && /^#/ { print; next } NR > 1 { exit }' "$0" >&2
        exit 2
        ;;
esac
