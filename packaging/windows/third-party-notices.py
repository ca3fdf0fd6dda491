#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The Corvane 2000 Dutch Language Patch authors
"""Writes THIRD-PARTY-NOTICES.txt: the licences of the libraries that the
Windows program links statically, taken from the files Debian installs for
them, not retyped.

    third-party-notices.py <output> <compiler> <library>... [--licence <name>]...

Each library (for example libstdc++.a) is found where the compiler links it
from (-print-file-name), its Debian package by dpkg -S, and the package's
/usr/share/doc/<package>/copyright is copied in; packages whose copyright
files are the same (GCC's C and C++ packages) appear once, under all their
names. Each --licence names a text of /usr/share/common-licenses that those
files refer to and the program's terms rest on (the GNU GPL 3, to which
GCC's runtime library exception adds). Lines end in CRLF, for Notepad.
"""
import os
import subprocess
import sys

DOC = "/usr/share/doc"
COMMON_LICENCES = "/usr/share/common-licenses"
RULE = "=" * 78


def package_of(path):
    """The Debian package that installed path: dpkg -S, which knows the file
    under the name dpkg unpacked, so the link-free path is tried as well."""
    for candidate in dict.fromkeys([path, os.path.realpath(path)]):
        found = subprocess.run(["dpkg", "-S", candidate], capture_output=True, text=True)
        if found.returncode == 0:
            return found.stdout.split(":", 1)[0].strip()
    sys.exit(f"third-party-notices.py: no Debian package installed {path}")


def library_path(compiler, library):
    path = subprocess.run([compiler, f"-print-file-name={library}"], check=True,
                          capture_output=True, text=True).stdout.strip()
    if not os.path.isabs(path):
        sys.exit(f"third-party-notices.py: {compiler} links no {library}")
    return path


def read(path):
    with open(path, encoding="utf-8") as source:
        return source.read()


def main(argv):
    licences = []
    arguments = []
    rest = iter(argv[1:])
    for argument in rest:
        if argument == "--licence":
            licences.append(next(rest))
        else:
            arguments.append(argument)
    if len(arguments) < 3:
        sys.exit(__doc__)
    output, compiler, libraries = arguments[0], arguments[1], arguments[2:]

    # Copyright text -> the libraries and packages it covers, in the order given.
    sections = {}
    for library in libraries:
        package = package_of(library_path(compiler, library))
        text = read(os.path.join(DOC, package, "copyright"))
        names = sections.setdefault(text, ([], []))
        names[0].append(library)
        if package not in names[1]:
            names[1].append(package)

    parts = ["Third-party notices\n\n"
             "The program corvane-dutch-patch.exe contains, linked in, the libraries\n"
             "below. Their licences, as Debian ships them with the packages the\n"
             "program was built with, follow.\n"]
    for text, (libraries_here, packages) in sections.items():
        parts.append(f"\n{RULE}\n{', '.join(libraries_here)}: Debian package "
                     f"{', '.join(packages)}\n{RULE}\n\n{text}")
    for licence in licences:
        parts.append(f"\n{RULE}\n{COMMON_LICENCES}/{licence}\n{RULE}\n\n"
                     + read(os.path.join(COMMON_LICENCES, licence)))
    notices = "".join(parts).replace("\r\n", "\n").replace("\n", "\r\n")
    with open(output, "w", encoding="utf-8", newline="") as out:
        out.write(notices)


if __name__ == "__main__":
    main(sys.argv)
