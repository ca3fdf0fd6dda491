#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The Corvane 2000 Dutch Language Patch authors
"""The zip packer gives the same bytes for the same files, whatever the order
in which they were made, their times and permissions, and the time zone.

    pack_zip_test.py <pack-zip.py>
"""
import os
import subprocess
import sys
import tempfile
import unittest
import zipfile

PACKER = sys.argv.pop(1) if len(sys.argv) > 1 else None
FILES = {"b.exe": b"MZ program" * 100, "ReadMe.txt": b"read me\r\n", "LEESMIJ.txt": b"lees mij\r\n",
         "a/c.txt": b"c"}


def make_folder(parent, order, mode, mtime):
    """The release folder with FILES, made in the given order, each file with
    the given permissions and modification time."""
    for name in order:
        path = os.path.join(parent, "release", name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as out:
            out.write(FILES[name])
        os.chmod(path, mode)
        os.utime(path, (mtime, mtime))


def pack(parent, **env):
    """Packs the release folder with these variables set (None: unset)."""
    zip_path = os.path.join(parent, "release.zip")
    environment = {key: value for key, value in {**os.environ, **env}.items() if value is not None}
    subprocess.run([sys.executable, PACKER, zip_path, parent, "release"], check=True,
                   env=environment)
    with open(zip_path, "rb") as packed:
        return packed.read()


class PackZip(unittest.TestCase):
    def test_same_bytes_whatever_order_times_permissions_and_time_zone(self):
        with tempfile.TemporaryDirectory() as one, tempfile.TemporaryDirectory() as two:
            make_folder(one, ["ReadMe.txt", "LEESMIJ.txt", "b.exe", "a/c.txt"], 0o644, 1_000_000_000)
            make_folder(two, ["a/c.txt", "b.exe", "LEESMIJ.txt", "ReadMe.txt"], 0o775, 1_700_000_000)
            self.assertEqual(pack(one, SOURCE_DATE_EPOCH="1765556654", TZ="UTC"),
                             pack(two, SOURCE_DATE_EPOCH="1765556654", TZ="Pacific/Chatham"))

    def test_holds_the_files_sorted_with_the_given_date_and_fixed_permissions(self):
        with tempfile.TemporaryDirectory() as parent:
            make_folder(parent, ["b.exe", "a/c.txt", "ReadMe.txt", "LEESMIJ.txt"], 0o600, 1_000_000_000)
            pack(parent, SOURCE_DATE_EPOCH="1765556654")  # 2025-12-12 16:24:14 UTC
            with zipfile.ZipFile(os.path.join(parent, "release.zip")) as archive:
                entries = archive.infolist()
                self.assertEqual([entry.filename for entry in entries],
                                 ["release/", "release/LEESMIJ.txt", "release/ReadMe.txt", "release/a/",
                                  "release/a/c.txt", "release/b.exe"])
                for entry in entries:
                    self.assertEqual(entry.date_time, (2025, 12, 12, 16, 24, 14))
                    self.assertEqual(entry.external_attr >> 16,
                                     0o40755 if entry.is_dir() else 0o100644, entry.filename)
                for name, content in FILES.items():
                    self.assertEqual(archive.read("release/" + name), content)

    def test_without_a_date_entries_carry_the_earliest_zip_date(self):
        with tempfile.TemporaryDirectory() as parent:
            make_folder(parent, ["ReadMe.txt"], 0o644, 1_700_000_000)
            pack(parent, SOURCE_DATE_EPOCH=None)
            with zipfile.ZipFile(os.path.join(parent, "release.zip")) as archive:
                self.assertEqual({entry.date_time for entry in archive.infolist()},
                                 {(1980, 1, 1, 0, 0, 0)})


if __name__ == "__main__":
    unittest.main()
