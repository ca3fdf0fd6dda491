// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The Corvane 2000 Dutch Language Patch authors
// The path the user typed, read as Linux file dialogs read it.
#pragma once

#include <QString>

namespace corvane {

// typed with a leading "~/" replaced by home and a slash; any other path,
// "~" alone and "~user/" included, as typed. An empty home (HOME unset)
// leaves the path as typed, so that it is refused as it stands rather than
// looked up under "/".
QString PathFromTyped(const QString& typed, const QString& home);

// PathFromTyped with this process's HOME.
QString PathFromTyped(const QString& typed);

} // namespace corvane
