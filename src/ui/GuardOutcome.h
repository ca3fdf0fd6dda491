// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The Corvane 2000 Dutch Language Patch authors
// What either program's start-up guard decides, and how a refused start ends:
// the Linux and the Windows program share it, so the two cannot drift apart.
#pragma once

namespace corvane {

enum class GuardOutcome { Run, Refused };

// The exit status of a start the guard refused: the patch did nothing, and a
// caller can tell that from a run the user ended by closing the window.
inline constexpr int RefusedExitStatus = 1;

} // namespace corvane
