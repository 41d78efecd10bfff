#!/usr/bin/env bash
# Writes the guest's initramfs: the static busybox, the kernel modules of
# KERNEL_DIR/modules (loaded in the order of KERNEL_DIR/modules/order) and
# this folder's init. Uncompressed: the emulated CPU would spend longer
# inflating it than the kernel spends reading it.
# Usage: build-initramfs.sh KERNEL_DIR OUT
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
kernel_dir=$1 out=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

mkdir -p "$work"/{bin,dev,proc,sys,mnt,newroot,lower,upper}
cp /bin/busybox "$work/bin/busybox"
ln -s busybox "$work/bin/sh" # init makes the other applets' links
cp -r "$kernel_dir/modules" "$work/modules"
cp "$here/init" "$work/init"
chmod 755 "$work/init"
(cd "$work" && find . | /bin/busybox cpio -o -H newc -R 0:0) >"$out"
