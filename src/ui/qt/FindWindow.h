// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The Corvane 2000 Dutch Language Patch authors
// The Linux program's lookup of a running window by its title, and the
// publishing of its own title where no window list can be searched.
#pragma once

#include <QString>

class QWidget;

namespace corvane {

// Whether a top-level window titled exactly title exists: on the X server of
// DISPLAY, or as the local endpoint of a running copy (see TitleEndpoint.h).
bool WindowTitledExists(const QString& title);

// Lets later WindowTitledExists calls find this window by its current title.
// On an X server the title alone does that; elsewhere the window holds an
// endpoint named after its title while it lives.
void PublishWindowTitle(QWidget& window);

} // namespace corvane
