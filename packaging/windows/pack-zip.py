#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The Corvane 2000 Dutch Language Patch authors
"""Packs one folder into a zip whose bytes depend on the folder's contents only.

    pack-zip.py <zip> <parent folder> <folder name>

The zip holds the folder and its files under their names relative to the
parent, in byte order of the names. Every entry is dated SOURCE_DATE_EPOCH
(read as UTC; 1980-01-01, the earliest date a zip can hold, when it is not
set), carries fixed permissions (folders 755, files 644; Windows ignores
them) and no owner or extra fields, so neither the time of the build, the
build machine's time zone and umask, nor the order in which the file system
lists a folder shows in the zip.
"""
import os
import stat
import sys
import time
import zipfile

EARLIEST_ZIP_TIME = 315532800  # 1980-01-01 00:00:00 UTC


def entry_time():
    epoch = int(os.environ.get("SOURCE_DATE_EPOCH") or EARLIEST_ZIP_TIME)
    return time.gmtime(max(epoch, EARLIEST_ZIP_TIME))[:6]


def entry(name, mode, date_time):
    info = zipfile.ZipInfo(name, date_time)
    info.create_system = 3  # Unix: the permission bits below are read as such
    info.external_attr = mode << 16
    if stat.S_ISDIR(mode):
        info.external_attr |= 0x10  # the MS-DOS folder flag
    else:
        info.compress_type = zipfile.ZIP_DEFLATED
    return info


def names_in(parent, folder):
    """The folder and everything below it, relative to parent, in byte order."""
    found = []
    for here, folders, files in os.walk(os.path.join(parent, folder)):
        relative = os.path.relpath(here, parent)
        found.append(relative + "/")
        found.extend(os.path.join(relative, name) for name in files)
    return sorted(found, key=os.fsencode)


def main(argv):
    if len(argv) != 4:
        sys.exit("usage: pack-zip.py <zip> <parent folder> <folder name>")
    zip_path, parent, folder = argv[1:]
    date_time = entry_time()
    with zipfile.ZipFile(zip_path, "w") as archive:
        for name in names_in(parent, folder):
            if name.endswith("/"):
                archive.writestr(entry(name, stat.S_IFDIR | 0o755, date_time), b"")
            else:
                with open(os.path.join(parent, name), "rb") as source:
                    data = source.read()
                archive.writestr(entry(name, stat.S_IFREG | 0o644, date_time), data,
                                 compresslevel=9)


if __name__ == "__main__":
    main(sys.argv)
