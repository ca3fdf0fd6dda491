// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The Corvane 2000 Dutch Language Patch authors
// The running-window lookup of the Linux program: the X server and the local endpoints.
#include "ui/qt/FindWindow.h"

#include "ui/qt/TitleEndpoint.h"
#include "ui/qt/X11WindowList.h"

#include <QGuiApplication>
#include <QLocalServer>
#include <QWidget>

namespace corvane {

bool WindowTitledExists(const QString& title) {
    const QByteArray titleBytes = title.toUtf8();
    return TitleEndpointAnswers(title) ||
           X11HasWindowTitled(nullptr, std::string_view(titleBytes.constData(),
                                                        static_cast<size_t>(titleBytes.size())));
}

void PublishWindowTitle(QWidget& window) {
    if (QGuiApplication::platformName() == QLatin1String("xcb")) {
        return;
    }
    if (std::unique_ptr<QLocalServer> endpoint = HoldTitleEndpoint(window.windowTitle())) {
        endpoint.release()->setParent(&window);
    }
}

} // namespace corvane
