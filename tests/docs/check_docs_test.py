#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The Corvane 2000 Dutch Language Patch authors
"""tools/check-docs --list on copies of the documents, each changed in one
way: a new command the table lacks fails it with the document and the line,
a command gone from the documents fails it with the table's entry, and a
change in a command's form only (a line split with \\, another comment)
does not.
    check_docs_test.py <source folder>
"""
import os
import shutil
import subprocess
import sys
import tempfile

source = sys.argv[1]
check = os.path.join(source, "tools", "check-docs")

CONTRIBUTING_LINE = "cmake --build build && ctest --test-dir build -R PatchTable     # the Linux tree\n"

# name, document, text replaced, its replacement, exit status, texts the
# output must hold; {line} is the first line where the replacement differs
# from the text it replaced: where the check must point; {table} the line of
# the check's table that holds the text replaced.
# README.md, CONTRIBUTING.md and each page in docs/.
DOCUMENTS = 2 + sum(name.endswith(".md") for name in os.listdir(os.path.join(source, "docs")))

CASES = [
    ("the documents as they are", "README.md", "", "", 0, [f"commands in {DOCUMENTS} documents"]),
    ("a new command in a sh block", "CONTRIBUTING.md", CONTRIBUTING_LINE,
     CONTRIBUTING_LINE + "./dev nonsense --now   # new\n", 1,
     ["CONTRIBUTING.md:{line}: a command the table lacks: ./dev nonsense --now"]),
    ("a new command inline, over two lines", "docs/testing.md", "## The long runs\n\n",
     "## The long runs\n\nRun `ctest --test-dir build\n-L nothing` first.\n\n", 1,
     ["docs/testing.md:{line}: a command the table lacks: ctest --test-dir build -L nothing"]),
    ("a command split with a backslash and another comment", "CONTRIBUTING.md", CONTRIBUTING_LINE,
     "cmake --build build && \\\n    ctest --test-dir build -R PatchTable  # other words\n", 0, []),
    ("a new PowerShell line", "docs/building.md", "```powershell\n",
     "```powershell\nRemove-Item .\\everything\n", 1,
     ["docs/building.md:{line}: a command the table lacks: Remove-Item .\\everything"]),
    ("a command gone from every document", "docs/performance.md",
     "bench/compare --build build-other --runs 11 --dir /some/disk\n", "", 1,
     ["tools/check-docs:{table}: a table entry no document has any more: "
      "bench/compare --build build-other --runs 11 --dir /some/disk"]),
    ("a Windows line that the table runs as a Linux command", "docs/building.md", "```powershell\n",
     "```powershell\nreuse lint\n", 1,
     ["docs/building.md:{line}: a Windows command not listed as Windows only: reuse lint"]),
    ("a fence with text after it", "README.md", "./dev test    # installs what is missing, builds, and runs every test\n```\n",
     "./dev test    # installs what is missing, builds, and runs every test\n``` and more\n", 1,
     ["README.md:{line}: a closing fence with text after it"]),
    ("a name alone is no command", "docs/testing.md", "## The long runs\n\n",
     "## The long runs\n\nSee `lintian`, `cmake`, `./dev` and `build-windows/wine-prefix`.\n\n", 0, []),
]

failures = 0
for name, document, old, new, status, texts in CASES:
    with tempfile.TemporaryDirectory() as folder:
        for path in ["README.md", "CONTRIBUTING.md", "docs"]:
            copy = shutil.copytree if path == "docs" else shutil.copy
            copy(os.path.join(source, path), os.path.join(folder, path))
        path = os.path.join(folder, document)
        with open(path, encoding="utf-8") as file:
            text = file.read()
        if old and old not in text:
            print(f"FAILED {name}: {document} no longer holds {old!r}; the case needs another anchor")
            failures += 1
            continue
        changed = text.replace(old, new, 1) if old else text
        with open(path, "w", encoding="utf-8") as file:
            file.write(changed)
        # The line where the replacement's first differing line lands.
        line = 0
        if new:
            start = changed.index(new)
            common = os.path.commonprefix([old, new])
            line = changed.count("\n", 0, start + common.rfind("\n") + 1) + 1
        with open(check, encoding="utf-8") as file:
            table = next((number for number, text in enumerate(file, 1) if old.strip() and old.strip() in text), 0)
        texts = [wanted.format(line=line, table=table) for wanted in texts]
        result = subprocess.run([sys.executable, check, "--documents-in", folder], capture_output=True, text=True)
        output = result.stdout + result.stderr
        missing = [wanted for wanted in texts if wanted not in output]
        if result.returncode != status or missing:
            print(f"FAILED {name}: exit status {result.returncode} (wanted {status}), "
                  f"missing {missing}; output:\n{output}")
            failures += 1
        else:
            print(f"ok {name}")
sys.exit(1 if failures else 0)
