#include "app/font_substitution.h"

#include <QFont>
#include <QFontDatabase>

QString substituteMissingFamily(const QString& family, const QStringList& candidates)
{
    const QFontDatabase fonts;
    if (fonts.hasFamily(family))
        return {};
    // Only an installed face may stand in: for a missing one fontconfig would
    // hand back its default sans-serif again.
    for (const QString& candidate : candidates)
        if (fonts.hasFamily(candidate)) {
            QFont::insertSubstitution(family, candidate);
            return candidate;
        }
    return {};
}
