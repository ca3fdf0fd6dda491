// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The Corvane 2000 Dutch Language Patch authors
// A program whose file header asks for Windows 10 (see its link options),
// which the loader of Windows 7 refuses: the check has to turn it down.
int main() {
    return 0;
}
