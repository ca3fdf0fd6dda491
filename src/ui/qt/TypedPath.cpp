// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The Corvane 2000 Dutch Language Patch authors
#include "ui/qt/TypedPath.h"

#include <QFile>
#include <QtGlobal>
#include <pwd.h>
#include <unistd.h>
#include <vector>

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

QString HomeFolder() {
    const QString home = qEnvironmentVariable("HOME");
    if (!home.isEmpty()) {
        return home;
    }
    // Without HOME, "~/" must still not be read relative to the working
    // folder. The effective user is the one whose files the update opens.
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found) != 0 ||
        found == nullptr || found->pw_dir == nullptr) {
        return {};
    }
    return QFile::decodeName(found->pw_dir);
}

QString PathFromTyped(const QString& typed) {
    return PathFromTyped(typed, HomeFolder());
}

} // namespace corvane
