// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The Corvane 2000 Dutch Language Patch authors
// One update of the file at argv[1], as a process of its own that a test can
// kill: writes how it ended (OutcomeOfUpdate) to the file argv[2]. Further
// arguments are ignored (a test names the process with them).
#include "support/UpdateOutcome.h"

#include <fstream>

int main(int argc, char** argv) {
    if (argc < 3) {
        return 2;
    }
    const std::string outcome = corvane::test::OutcomeOfUpdate(std::string(argv[1]));
    std::ofstream(argv[2], std::ios::binary) << outcome;
    return 0;
}
