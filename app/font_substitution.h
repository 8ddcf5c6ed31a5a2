#pragma once

#include <QString>
#include <QStringList>

// When no installed font carries `family` (under any of its names), makes Qt
// draw it with the first installed face of `candidates`, for every script.
// Returns that face; empty when the family is installed or no candidate is.
// Needs the application object; takes effect for fonts resolved afterwards.
QString substituteMissingFamily(const QString& family, const QStringList& candidates);
