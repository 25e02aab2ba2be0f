#!/usr/bin/env bash
# Runs a command inside a small virtual machine that has the ALSA sequencer, which this machine lacks
# (no /dev/snd, no kernel modules, no KVM): qemu without acceleration boots Debian's own kernel with a
# busybox initramfs that loads the sequencer modules, mounts this machine's / read-only over 9p (with a
# tmpfs on top, so the guest may write anywhere and nothing reaches the host), and runs the command as
# root in the current folder. The guest's output shows on the console.
#
#   alsa_vm.sh [--timeout SECONDS] [--] command [args...]
#
# Exit status: the command's; 124 when the guest ran out of time; 125 when the machine could not be set
# up or did not report a result.
#
# Set-up is idempotent: missing Debian packages (qemu-system-x86, busybox-static) are installed; the
# kernel and its modules are taken from the kernel image package (downloaded, never installed: that
# would pull systemd and udev into this machine) and kept in a cache folder outside the clone
# (TAVREL_VM_CACHE, else ~/.cache/tavrel-alsa-vm), so later runs on the same machine boot at once.
set -euo pipefail

timeout_s=900
while [ $# -gt 0 ]; do
    case "$1" in
        --timeout) timeout_s=$2; shift 2 ;;
        --) shift; break ;;
        *) break ;;
    esac
done
[ $# -ge 1 ] || { echo "usage: $0 [--timeout SECONDS] [--] command [args...]" >&2; exit 2; }

cache=${TAVREL_VM_CACHE:-${XDG_CACHE_HOME:-${HOME:-/root}/.cache}/tavrel-alsa-vm}
SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO="sudo"

say() { echo "alsa-vm: $*" >&2; }
fail() { say "$*"; exit 125; }

# The modules the guest needs, in the order they depend on each other (the package ships no modules.dep).
MODULES=(virtio_ring virtio virtio_pci_modern_dev virtio_pci_legacy_dev virtio_pci 9pnet 9pnet_virtio netfs
         fscache 9p soundcore snd snd-timer snd-seq-device snd-hrtimer snd-seq snd-seq-dummy overlay)

install_packages() {
    local missing=() p
    for p in qemu-system-x86 busybox-static; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    say "installing ${missing[*]}"
    $SUDO apt-get update -q >/dev/null
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}" >/dev/null \
        || fail "could not install ${missing[*]}"
}

# The kernel image package that linux-image-amd64 currently names, e.g. linux-image-6.1.0-58-amd64.
kernel_package() {
    apt-cache depends linux-image-amd64 2>/dev/null | awk '/Depends: linux-image-[0-9]/ { print $2; exit }'
}

# Fetches the kernel and the modules into $cache/<package>/ unless they are there; prints that folder.
fetch_kernel() {
    local pkg dir tmp deb patterns=() m
    # A kernel fetched before serves as long as the package index offers nothing (no lists, no network).
    pkg=$(kernel_package)
    if [ -z "$pkg" ]; then
        $SUDO apt-get update -q >/dev/null 2>&1 || true
        pkg=$(kernel_package)
    fi
    if [ -z "$pkg" ]; then
        dir=$(ls -d "$cache"/linux-image-*/ 2>/dev/null | tail -n 1)
        [ -n "$dir" ] && [ -f "$dir/ready" ] || fail "no kernel image package found (apt-cache depends linux-image-amd64)"
        echo "${dir%/}"
        return
    fi
    dir=$cache/$pkg
    if [ -f "$dir/ready" ]; then
        echo "$dir"
        return
    fi
    say "fetching $pkg (kernel and sound, 9p and overlay modules only)"
    rm -rf "$dir"
    tmp=$(mktemp -d "$cache/fetch.XXXXXX")
    chmod 755 "$tmp"  # apt's download user must be able to write there
    (cd "$tmp" && apt-get download -q "$pkg" >/dev/null 2>"$tmp/apt.log") || { cat "$tmp/apt.log" >&2; rm -rf "$tmp"; fail "could not download $pkg"; }
    deb=$(ls "$tmp"/*.deb)
    for m in "${MODULES[@]}"; do patterns+=("*/$m.ko" "*/$m.ko.xz"); done
    mkdir -p "$tmp/x"
    # tar exits non-zero for patterns that match nothing (modules built into the kernel): check below.
    dpkg-deb --fsys-tarfile "$deb" | tar -x -C "$tmp/x" --wildcards './boot/vmlinuz-*' "${patterns[@]}" 2>/dev/null || true
    mkdir -p "$tmp/out/modules"
    cp "$tmp"/x/boot/vmlinuz-* "$tmp/out/vmlinuz" || { rm -rf "$tmp"; fail "no kernel in $pkg"; }
    find "$tmp/x" -name '*.ko.xz' -exec xz -d {} +
    find "$tmp/x" -name '*.ko' -exec cp {} "$tmp/out/modules/" \;
    for m in snd-seq snd-seq-dummy 9p 9pnet_virtio overlay; do
        [ -f "$tmp/out/modules/$m.ko" ] || { rm -rf "$tmp"; fail "module $m missing from $pkg"; }
    done
    echo "$pkg" >"$tmp/out/ready"
    mv "$tmp/out" "$dir"
    rm -rf "$tmp"
    echo "$dir"
}

# The guest's /init: load the modules, put this machine's / (read-only) under a tmpfs overlay, run the
# command there, report its status, power off.
guest_init() {
    cat <<'EOF'
#!/bin/busybox sh
/bin/busybox --install -s /bin
export PATH=/bin
mount -t proc proc /proc
mount -t sysfs sys /sys
mount -t devtmpfs dev /dev
exec </dev/console >/dev/console 2>&1
for m in $(cat /modules/order); do
    [ -f /modules/$m.ko ] && ! insmod /modules/$m.ko && echo "alsa-vm: could not load $m"
done
out=
for w in $(cat /proc/cmdline); do
    case "$w" in tavrel_out=*) out=${w#tavrel_out=} ;; esac
done
opts=trans=virtio,version=9p2000.L,msize=262144
mkdir -p /host /rw /root
if mount -t 9p -o $opts,ro,cache=loose host /host && mount -t tmpfs -o mode=755 rw /rw \
   && mkdir -p /rw/upper /rw/work \
   && mount -t overlay -o lowerdir=/host,upperdir=/rw/upper,workdir=/rw/work root /root; then
    mount -t proc proc /root/proc
    mount -t sysfs sys /root/sys
    mount -t devtmpfs dev /root/dev
    mkdir -p /root/dev/pts /root/dev/shm
    mount -t devpts devpts /root/dev/pts
    mount -t tmpfs shm /root/dev/shm
    # /tmp stays this machine's (under the overlay): a clone or a build there must be visible in the guest.
    mount -t tmpfs -o mode=755 run /root/run
    mkdir -p "/root$out"
    mount -t 9p -o $opts out "/root$out"
    echo  # the command's output starts on a line of its own, after the firmware's screen codes
    chroot /root /bin/sh "$out/guest.sh"
    rc=$?
    echo $rc >"/root$out/status"
    umount "/root$out"
else
    echo "alsa-vm: could not mount the host's file system"
fi
sync
poweroff -f
EOF
}

# Builds the initramfs when its parts changed; prints its path.
make_initramfs() {
    local kdir=$1 stamp img root
    stamp=$( { guest_init; printf '%s\n' "${MODULES[@]}"; cat "$kdir/ready"; md5sum /bin/busybox; } | md5sum | cut -c1-16)
    img=$kdir/initramfs-$stamp.img
    if [ ! -f "$img" ]; then
        root=$(mktemp -d "$cache/initramfs.XXXXXX")
        mkdir -p "$root/bin" "$root/modules" "$root/proc" "$root/sys" "$root/dev"
        cp /bin/busybox "$root/bin/busybox"
        cp "$kdir"/modules/*.ko "$root/modules/"
        printf '%s\n' "${MODULES[@]}" >"$root/modules/order"
        guest_init >"$root/init"
        chmod 755 "$root/init"
        (cd "$root" && find . | busybox cpio -o -H newc 2>/dev/null) >"$img.tmp"
        mv "$img.tmp" "$img"
        rm -rf "$root"
        find "$kdir" -name 'initramfs-*.img' ! -name "initramfs-$stamp.img" -delete
    fi
    echo "$img"
}

install_packages
mkdir -p "$cache"
exec 9>"$cache/.lock"
flock 9  # one set-up at a time; several guests may run at once afterwards
kdir=$(fetch_kernel)
initrd=$(make_initramfs "$kdir")
flock -u 9

out=$(mktemp -d "${TMPDIR:-/tmp}/tavrel-vm.XXXXXX")
trap 'rm -rf "$out"' EXIT
{
    echo "export PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8"
    echo "export TERM=dumb QT_QPA_PLATFORM=offscreen TAVREL_IN_VM=1"
    # The caller's TAVREL_* and FUZZ_* settings travel with the command.
    declare -px | grep -E '^declare -x (TAVREL|FUZZ)_[A-Z_]*=' || true
    printf 'cd %q || exit 125\n' "$PWD"
    printf '%q ' "$@"
    echo
} >"$out/guest.sh"

smp=2
say "booting ($(basename "$kdir"), ${timeout_s} s at most)"
set +e
timeout -k 10 "$timeout_s" qemu-system-x86_64 -M q35 -accel tcg -cpu max -smp $smp -m 1024 \
    -nographic -no-reboot -serial mon:stdio -display none -vga none -nic none \
    -kernel "$kdir/vmlinuz" -initrd "$initrd" \
    -append "console=ttyS0 quiet loglevel=3 panic=-1 tavrel_out=$out" \
    -virtfs local,path=/,mount_tag=host,security_model=none,readonly=on,multidevs=remap \
    -virtfs "local,path=$out,mount_tag=out,security_model=none,multidevs=remap" </dev/null \
    | sed -u -e 's/\r$//' -e 's/\x1bc//g' -e 's/\x1b\[[0-9;?]*[a-zA-Z]//g' -e '/^SeaBIOS (version [^)]*)$/d' \
             -e '/^Booting from ROM\.*$/d' -e '/^\[ *[0-9.]*\] reboot: Power down$/d' -e '/^$/d'
qemu_rc=${PIPESTATUS[0]}
set -e
if [ "$qemu_rc" -eq 124 ] || [ "$qemu_rc" -eq 137 ]; then
    say "the guest ran out of time (${timeout_s} s)"
    exit 124
fi
if [ ! -s "$out/status" ]; then
    say "the guest reported no result (qemu exit status $qemu_rc)"
    exit 125
fi
rc=$(cat "$out/status")
say "guest command exit status $rc"
exit "$rc"
