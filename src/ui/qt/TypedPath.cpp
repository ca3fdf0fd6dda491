// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The Corvane 2000 Dutch Language Patch authors
#include "ui/qt/TypedPath.h"

#include <QtGlobal>

namespace corvane {

QString PathFromTyped(const QString& typed, const QString& home) {
    if (!typed.startsWith(QStringLiteral("~/")) || home.isEmpty()) {
        return typed;
    }
    QString folder = home;
    while (folder.size() > 1 && folder.endsWith(QLatin1Char('/'))) {
        folder.chop(1);
    }
    if (folder == QStringLiteral("/")) {
        folder.clear();
    }
    return folder + typed.mid(1);
}

QString PathFromTyped(const QString& typed) {
    return PathFromTyped(typed, qEnvironmentVariable("HOME"));
}

} // namespace corvane
