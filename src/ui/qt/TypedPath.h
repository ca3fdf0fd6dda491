// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The Corvane 2000 Dutch Language Patch authors
// The path the user typed, read as Linux file dialogs read it.
#pragma once

#include <QString>

namespace corvane {

// typed with a leading "~/" replaced by home and a slash; any other path,
// "~" alone and "~user/" included, as typed. An empty home leaves the
// path as typed rather than looking it up under "/".
QString PathFromTyped(const QString& typed, const QString& home);

// The folder a leading "~/" stands for, as a shell finds it: HOME, or when
// HOME is unset or empty, the home folder in the user database. Empty when
// neither gives one.
QString HomeFolder();

// PathFromTyped with HomeFolder().
QString PathFromTyped(const QString& typed);

} // namespace corvane
