// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The Corvane 2000 Dutch Language Patch authors
// How much more memory this process may take; each platform reads its own limits.
#pragma once

#include <cstdint>

namespace corvane {

// The bytes this process may still take and fill without the system refusing
// them or ending a process for them: the least of what each limit that
// applies to it leaves. Per platform (posix/, windows/); a limit that cannot
// be read counts as none.
std::uint64_t AvailableMemory();

} // namespace corvane
