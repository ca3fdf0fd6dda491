#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The Corvane 2000 Dutch Language Patch authors
"""The Windows zip, as the tree packs it, holds the program and the texts
that travel with it: the read-me in English and Dutch, the licence, and the
notices of the runtime libraries linked into the program (every library of
the linker's map named, and none unknown let through), each with Windows
line ends.

    windows_zip_test.py <build tree> <zip> <LICENSE>
"""
import os
import re
import subprocess
import sys
import tempfile
import unittest
import zipfile

TREE, ZIP, LICENCE = sys.argv[1:4] if len(sys.argv) >= 4 else (None, None, None)
del sys.argv[1:4]
NOTICES_SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "packaging",
                              "windows", "third-party-notices.py")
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

    def test_read_mes_lines_fit_notepad_at_78_characters_but_a_quoted_message(self):
        for name in ["ReadMe.txt", "LEESMIJ.txt"]:
            for line in self.files[name].decode("ascii").split("\r\n"):
                if not (line.startswith('"') and line.endswith('"')):
                    with self.subTest(name, line=line):
                        self.assertLessEqual(len(line), 78)

    def test_licence_is_the_projects(self):
        with open(LICENCE, "rb") as licence:
            self.assertEqual(self.files["LICENSE.txt"], licence.read().replace(b"\n", b"\r\n"))

    def test_notices_name_every_runtime_part_of_the_link_map_and_carry_the_licences(self):
        notices = self.files["THIRD-PARTY-NOTICES.txt"].decode("utf-8").replace("\r\n", "\n")
        preface = notices[:notices.index("=" * 78)]
        with open(os.path.join(TREE, "corvane-dutch-patch.map"), encoding="utf-8") as link_map:
            taken = {os.path.basename(line.split("(", 1)[0]) for line in link_map
                     if re.match(r"^/\S+\.a\(", line)}
        self.assertTrue({"libstdc++.a", "libmingwex.a", "libkernel32.a"} <= taken)
        for name in taken:
            self.assertRegex(preface, r"(?<![\w+-])" + re.escape(name) + r"(?![\w+-])")
        for said in ["GCC Runtime Library Exception 3.1", "Zope Public License 2.1",
                     "GCC RUNTIME LIBRARY EXCEPTION", "Upstream-Name: mingw-w64",
                     "GNU GENERAL PUBLIC LICENSE", "Files: mingw-w64-libraries/winpthreads/*",
                     "License: Lucent"]:
            self.assertIn(said, notices)
        # Nothing of GCC's other languages or its Debian source package.
        for unsaid in ["gcc-9-source", "GNAT", "libgo"]:
            self.assertNotIn(unsaid, notices)

    def test_notices_refuse_a_library_they_know_no_licence_of(self):
        with open(os.path.join(TREE, "corvane-dutch-patch.map"), encoding="utf-8") as link_map:
            text = link_map.read()
        with tempfile.TemporaryDirectory() as scratch:
            # A library of the system's, taken as if linked in.
            unknown = "/usr/lib/x86_64-linux-gnu/libc.a"
            changed = text.replace("Archive member included to satisfy reference by file (symbol)\n\n",
                                   "Archive member included to satisfy reference by file (symbol)\n\n"
                                   f"{unknown}(printf.o)\n                              x.o (printf)\n", 1)
            self.assertNotEqual(changed, text)
            with open(os.path.join(scratch, "program.map"), "w", encoding="utf-8") as out:
                out.write(changed)
            made = subprocess.run([sys.executable, NOTICES_SCRIPT, os.path.join(scratch, "notices.txt"),
                                   # it stops before it asks the compiler
                                   "no-compiler", os.path.join(scratch, "program.map")],
                                  capture_output=True, text=True)
            self.assertNotEqual(made.returncode, 0)
            self.assertIn(f"the program links {unknown}, which has no notice", made.stderr)
            self.assertFalse(os.path.exists(os.path.join(scratch, "notices.txt")))

if __name__ == "__main__":
    unittest.main()
