// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The Corvane 2000 Dutch Language Patch authors
// Where the Linux program keeps the files of this user's running copies.
#pragma once

#include <QString>

namespace corvane {

// The path of the named file: in XDG_RUNTIME_DIR when that is a folder of
// the effective user's own that no one else may write, else in the temporary
// folder with the user id in its name. The start lock and the title
// endpoints lie here, so that all copies of one user meet at the same place.
QString UserRuntimePath(const QString& name);

} // namespace corvane
