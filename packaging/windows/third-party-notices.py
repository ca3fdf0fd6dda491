#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The Corvane 2000 Dutch Language Patch authors
"""Writes THIRD-PARTY-NOTICES.txt: what the linker took into the Windows
program from the compiler's runtime, each part with its licence, then the
full texts of those licences, taken from the files Debian installs with the
packages the parts come from, not retyped.

    third-party-notices.py <output> <compiler> <link map>

The parts are read from the linker's map of the program (ld -Map): every
library a member of which was taken, and every object file loaded. A part
that no entry of RUNTIME below names and that is no import library (whose
members only name functions of Windows' own DLLs) stops the build, so that
no library enters the program without its notice. Lines end in CRLF, for
Notepad.
"""
import os
import re
import subprocess
import sys
import textwrap

COMMON_LICENCES = "/usr/share/common-licenses"
RULE = "=" * 78

# The parts of the runtime that a program may take, by file name: who made
# them, their licence, and a file of the part that finds its Debian package.
GCC = "gcc"
MINGW = "mingw-w64"
WINPTHREADS = "winpthreads"
RUNTIME = {
    "libstdc++.a": GCC, "libgcc.a": GCC, "libgcc_eh.a": GCC, "crtbegin.o": GCC, "crtend.o": GCC,
    "crt2.o": MINGW, "crt2u.o": MINGW, "dllcrt2.o": MINGW, "libmingw32.a": MINGW,
    "libmingwex.a": MINGW, "libmsvcrt.a": MINGW, "libmoldname.a": MINGW, "libuuid.a": MINGW,
    "libpthread.a": WINPTHREADS, "libwinpthread.a": WINPTHREADS,
}
LICENCE = {
    GCC: "the GNU General Public License 3 or later (section 1 below)\n"
         "      with the GCC Runtime Library Exception 3.1 (section 2), which\n"
         "      lets a program of any licence carry these parts",
    MINGW: "the Zope Public License 2.1; the number conversions in\n"
           "      libmingwex.a (gdtoa) under David M. Gay's and Lucent's\n"
           "      permissive licences; some files in the public domain (all\n"
           "      texts: section 3)",
    WINPTHREADS: "the MIT licence (Debian calls it expat); pthread.h under a\n"
                 "      BSD licence (both texts: section 3, \"winpthreads\")",
}
WHO = {
    GCC: "GCC {version}: the C++ standard library and the compiler's\n"
         "      runtime; Copyright (C) Free Software Foundation, Inc",
    MINGW: "mingw-w64: the C runtime and the start-up code; Copyright (C) the\n"
           "      mingw-w64 project and the authors named in section 3",
    WINPTHREADS: "winpthreads: the POSIX threads of mingw-w64, on which the C++\n"
                 "      threads rest; Copyright (C) the mingw-w64 project",
}


def run(*command):
    return subprocess.run(command, check=True, capture_output=True, text=True).stdout.strip()


def read(path):
    with open(path, encoding="utf-8") as source:
        return source.read()


def package_of(path):
    """The Debian package that installed path: dpkg -S, which knows the file
    under the name dpkg unpacked, so the link-free path is tried as well."""
    for candidate in dict.fromkeys([path, os.path.realpath(path)]):
        found = subprocess.run(["dpkg", "-S", candidate], capture_output=True, text=True)
        if found.returncode == 0:
            return found.stdout.split(":", 1)[0].strip()
    sys.exit(f"third-party-notices.py: no Debian package installed {path}")


def linked_parts(link_map):
    """{file name: path} of each library a member of which was taken, and of
    each object file loaded from outside the build, in the map's order."""
    parts = {}
    taking = False
    for line in read(link_map).splitlines():
        if line.startswith("Archive member included"):
            taking = True
        elif taking and re.match(r"^[A-Z]", line):
            taking = False
        if taking and line.startswith("/"):
            path = line.split("(", 1)[0]
            member = line[len(path) + 1:].split(")", 1)[0]
            parts.setdefault(os.path.basename(path), (path, set()))[1].add(member)
        loaded = re.match(r"^LOAD (/\S+\.o)$", line)
        if loaded:
            parts.setdefault(os.path.basename(loaded.group(1)), (loaded.group(1), set()))
    return parts


def is_import_library(name, members):
    """dlltool names an import library's members <library>h.o, <library>t.o
    and <library>s<number>.o: they hold a DLL's name and its functions' names."""
    stem = name[:-len(".a")]
    return name.endswith(".a") and members and all(
        re.fullmatch(re.escape(stem) + r"(h|t|s\d+)\.o", member) for member in members)


def listed(names):
    return textwrap.fill(", ".join(names), 78, initial_indent="  ", subsequent_indent="  ",
                         break_on_hyphens=False)


def gcc_exception(copyright_text):
    start = copyright_text.index("GCC RUNTIME LIBRARY EXCEPTION")
    end_line = "requirements of the license of GCC."
    return copyright_text[start:copyright_text.index(end_line, start) + len(end_line)] + "\n"


def main(argv):
    if len(argv) != 4:
        sys.exit(__doc__)
    output, compiler, link_map = argv[1:]

    by_maker = {GCC: [], MINGW: [], WINPTHREADS: []}
    packages = {}
    import_libraries = []
    for name, (path, members) in linked_parts(link_map).items():
        if name in RUNTIME:
            by_maker[RUNTIME[name]].append(name)
            packages.setdefault(RUNTIME[name], package_of(path))
        elif is_import_library(name, members):
            import_libraries.append(name)
        else:
            sys.exit(f"third-party-notices.py: the program links {path}, which has no notice "
                     "here: add it to RUNTIME with its licence")
    if not by_maker[GCC] or not by_maker[MINGW]:
        sys.exit(f"third-party-notices.py: {link_map} names no GCC or mingw-w64 runtime")

    # "12-posix": GCC 12, of Debian's builds with POSIX threads.
    version = run(compiler, "-dumpfullversion").split("-")[0]
    parts = ["Third-party notices\n\n"
             "corvane-dutch-patch.exe is the Corvane 2000 Dutch Language Patch (MIT\n"
             "licence, LICENSE.txt) with these parts of its compiler's runtime linked\n"
             "in, as the linker's map of this very program lists them:\n"]
    for maker, names in by_maker.items():
        if names:
            parts.append(f"\n{listed(names)}\n      {WHO[maker].format(version=version)}.\n"
                         f"      Licence: {LICENCE[maker]}.\n")
    if import_libraries:
        parts.append(f"\n{listed(import_libraries)}\n"
                     "      import libraries of mingw-w64: only the names of the Windows\n"
                     "      functions the program calls, which Windows itself provides.\n")
    parts.append("\nThe sections below hold the licences' full texts. Section 3 is the\n"
                 "copyright file that Debian ships with mingw-w64, as it is; it also\n"
                 "lists parts of mingw-w64 that are not in the program (headers, tools),\n"
                 "and where it points to /usr/share/common-licenses/GPL-3, that text is\n"
                 "section 1.\n")

    sections = [
        (f"1. GNU General Public License, version 3 ({COMMON_LICENCES}/GPL-3)",
         read(os.path.join(COMMON_LICENCES, "GPL-3"))),
        ("2. GCC Runtime Library Exception, version 3.1",
         gcc_exception(read(f"/usr/share/doc/{packages[GCC]}/copyright"))),
        (f"3. mingw-w64 and winpthreads: Debian package {packages[MINGW]}, copyright file",
         read(f"/usr/share/doc/{packages[MINGW]}/copyright")),
    ]
    for title, text in sections:
        parts.append(f"\n{RULE}\n{title}\n{RULE}\n\n{text}")
    notices = "".join(parts).replace("\r\n", "\n").replace("\n", "\r\n")
    with open(output, "w", encoding="utf-8", newline="") as out:
        out.write(notices)


if __name__ == "__main__":
    main(sys.argv)
