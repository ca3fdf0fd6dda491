#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The Corvane 2000 Dutch Language Patch authors
"""Another program acting on a folder the moment it changes, for the Windows
file layer's tests under Wine (started from the Windows test as a Unix
program). It watches FOLDER (or several, separated by "|") with inotify,
writes "ready" to STATUS once it watches, and then:

  folder-watch.py FOLDER STATUS take NAME
      puts a file of its own (8 bytes) under NAME the moment NAME is moved
      away or removed; writes "took" to STATUS when it did.
  folder-watch.py FOLDER STATUS kill COUNT TOKEN
      kills (SIGKILL) the process whose command line holds TOKEN at the
      COUNT-th change of the folder; writes "killed after <change>" to
      STATUS when it did, "ended" when the process ended first.

It stops once STATUS.stop exists, or after 120 s, and then writes "stopped"
to STATUS unless it wrote something else since "ready".
"""
import ctypes
import os
import select
import signal
import struct
import sys
import time

IN_MODIFY, IN_ATTRIB, IN_CLOSE_WRITE = 0x2, 0x4, 0x8
IN_MOVED_FROM, IN_MOVED_TO, IN_CREATE, IN_DELETE = 0x40, 0x80, 0x100, 0x200
WATCHED = IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE | IN_MOVED_FROM | IN_MOVED_TO | IN_CREATE | IN_DELETE
NAMES = {IN_MODIFY: "modify", IN_ATTRIB: "attrib", IN_CLOSE_WRITE: "close-write",
         IN_MOVED_FROM: "moved-from", IN_MOVED_TO: "moved-to", IN_CREATE: "create",
         IN_DELETE: "delete"}


def write_status(path, text):
    with open(path + ".part", "w") as out:
        out.write(text)
    os.rename(path + ".part", path)


def process_with(token, deadline):
    """The pid of the process whose command line holds token."""
    mine = os.getpid()
    while time.monotonic() < deadline:
        for entry in os.listdir("/proc"):
            if not entry.isdigit() or int(entry) == mine:
                continue
            try:
                with open(f"/proc/{entry}/cmdline", "rb") as cmdline:
                    if token.encode() in cmdline.read():
                        return int(entry)
            except OSError:
                pass
        time.sleep(0.01)
    return None


def main():
    folder, status, mode = sys.argv[1:4]
    deadline = time.monotonic() + 120
    victim = None
    if mode == "kill":
        count, token = int(sys.argv[4]), sys.argv[5]
        victim = process_with(token, deadline)
        if victim is None:
            write_status(status, "no process with " + token)
            return 1
    libc = ctypes.CDLL(None, use_errno=True)
    watch = libc.inotify_init1(os.O_CLOEXEC)
    folders = {}
    for each in folder.split("|"):
        number = libc.inotify_add_watch(watch, each.encode(), WATCHED) if watch >= 0 else -1
        if number < 0:
            write_status(status, f"inotify on {each}: " + os.strerror(ctypes.get_errno()))
            return 1
        folders[number] = each
    write_status(status, "ready")
    seen = 0
    while time.monotonic() < deadline and not os.path.exists(status + ".stop"):
        if victim is not None and not os.path.exists(f"/proc/{victim}"):
            write_status(status, "ended")
            return 0
        if not select.select([watch], [], [], 0.05)[0]:
            continue
        data = os.read(watch, 65536)
        at = 0
        while at < len(data):
            number, mask, _, length = struct.unpack_from("iIII", data, at)
            name = data[at + 16:at + 16 + length].rstrip(b"\0").decode()
            at += 16 + length
            if mode == "take" and mask & (IN_MOVED_FROM | IN_DELETE) and name == sys.argv[4]:
                try:
                    made = os.open(os.path.join(folders[number], name),
                                   os.O_CREAT | os.O_EXCL | os.O_WRONLY)
                    os.write(made, b"another!")
                    os.close(made)
                    write_status(status, "took")
                except OSError:
                    pass
            elif mode == "kill":
                seen += 1
                if seen == count:
                    os.kill(victim, signal.SIGKILL)
                    kind = "+".join(v for k, v in NAMES.items() if mask & k)
                    write_status(status, f"killed after {kind} {folders[number]}/{name}")
                    return 0
    with open(status) as current:
        if current.read() == "ready":
            write_status(status, "stopped")
    return 0


if __name__ == "__main__":
    sys.exit(main())
