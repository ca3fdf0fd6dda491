// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The Corvane 2000 Dutch Language Patch authors
// Resource ids that the resource script and the code share (read by windres too).
#pragma once

#define IDI_PROGRAM 1
