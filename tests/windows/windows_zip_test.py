#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The Corvane 2000 Dutch Language Patch authors
"""The Windows zip, as the tree packs it, holds the program and the texts
that travel with it: the read-me in English and Dutch, the licence, and the
notices of the runtime libraries linked into the program, each with Windows
line ends.

    windows_zip_test.py <build tree> <zip> <LICENSE>
"""
import os
import subprocess
import sys
import unittest
import zipfile

TREE, ZIP, LICENCE = sys.argv[1:4] if len(sys.argv) >= 4 else (None, None, None)
del sys.argv[1:4]
TEXTS = ["LEESMIJ.txt", "LICENSE.txt", "ReadMe.txt", "THIRD-PARTY-NOTICES.txt"]


class WindowsZip(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        subprocess.run(["cmake", "--build", TREE, "--target", "windows_zip"], check=True,
                       stdout=subprocess.DEVNULL)
        folder = os.path.basename(ZIP)[:-len(".zip")]
        with zipfile.ZipFile(ZIP) as archive:
            cls.names = [name for name in archive.namelist() if not name.endswith("/")]
            cls.files = {name[len(folder) + 1:]: archive.read(name) for name in cls.names}

    def test_holds_the_program_and_its_texts(self):
        self.assertEqual(sorted(self.files), sorted(TEXTS + ["corvane-dutch-patch.exe"]))

    def test_texts_have_windows_line_ends(self):
        for name in TEXTS:
            with self.subTest(name):
                text = self.files[name]
                self.assertNotIn(b"\n", text.replace(b"\r\n", b""))
                self.assertGreater(text.count(b"\r\n"), 10)

    def test_read_mes_name_the_version_and_are_plain_ascii_without_templates(self):
        for name in ["ReadMe.txt", "LEESMIJ.txt"]:
            with self.subTest(name):
                text = self.files[name].decode("ascii")
                version = os.path.basename(ZIP).split("-")[3]
                self.assertIn(version, text.splitlines()[0])
                self.assertNotIn("@", text)
                self.assertNotIn("SPDX", text)
                for said in ["Program Files (x86)", "Can not update now", "SHA256SUMS",
                             "LICENSE.txt", "THIRD-PARTY-NOTICES.txt"]:
                    self.assertIn(said, text)

    def test_licence_is_the_projects(self):
        with open(LICENCE, "rb") as licence:
            self.assertEqual(self.files["LICENSE.txt"], licence.read().replace(b"\n", b"\r\n"))

    def test_notices_carry_the_runtime_licences_debian_ships(self):
        notices = self.files["THIRD-PARTY-NOTICES.txt"].decode("utf-8")
        for said in ["libstdc++.a", "libwinpthread.a", "GCC RUNTIME LIBRARY EXCEPTION",
                     "Upstream-Name: mingw-w64", "GNU GENERAL PUBLIC LICENSE"]:
            self.assertIn(said, notices)


if __name__ == "__main__":
    unittest.main()
