#include "app/program_setup.h"

#include "app/font_substitution.h"

#include <QApplication>
#include <QFont>

#include <malloc.h>

void keepPaintBuffersForReuse()
{
    mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, 64 * 1024 * 1024);
}

void setHighDpiBehaviour()
{
    QApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
    QApplication::setAttribute(Qt::AA_UseHighDpiPixmaps);
    QGuiApplication::setHighDpiScaleFactorRoundingPolicy(Qt::HighDpiScaleFactorRoundingPolicy::PassThrough);
}

void setApplicationFont()
{
    const QString hei = QString::fromUtf8("\xE9\xBB\x91\xE4\xBD\x93"); // 黑体
    // The Hei faces that Debian packages, the one the set-up installs first.
    substituteMissingFamily(hei,
        { QStringLiteral("WenQuanYi Micro Hei"), QStringLiteral("WenQuanYi Zen Hei"),
            QStringLiteral("Noto Sans CJK SC"), QStringLiteral("Droid Sans Fallback") });
    QFont font;
    font.setFamily(hei);
    QApplication::setFont(font);
}
