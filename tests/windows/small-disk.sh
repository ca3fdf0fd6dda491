#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The Corvane 2000 Dutch Language Patch authors
# A disk too small for a second copy of the test's program file, for the
# Windows file layer's test of the update in place: a 64 KiB tmpfs.
#   small-disk.sh mount|unmount <folder>
# Without root nothing is mounted, and the test that needs it is skipped.
set -euo pipefail
folder=$2
case "$1" in
mount)
    mkdir -p "$folder"
    if [ "$(id -u)" -ne 0 ]; then
        echo "not root: no small disk, the test of the update in place will be skipped"
        exit 0
    fi
    mountpoint -q "$folder" || mount -t tmpfs -o size=64k,mode=0755 corvane-small-disk "$folder"
    ;;
unmount)
    if mountpoint -q "$folder"; then
        umount "$folder"
    fi
    ;;
esac
