#include "app/brenvolt.h"

#include <QApplication>
#include <QFont>

int main(int argc, char* argv[])
{
    // High-DPI behaviour can only be chosen before the application exists.
    QApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
    QApplication::setAttribute(Qt::AA_UseHighDpiPixmaps);
    QGuiApplication::setHighDpiScaleFactorRoundingPolicy(Qt::HighDpiScaleFactorRoundingPolicy::PassThrough);

    QApplication app(argc, argv);
    QFont font;
    font.setFamily(QString::fromUtf8("\xE9\xBB\x91\xE4\xBD\x93")); // 黑体
    QApplication::setFont(font);

    Brenvolt window;
    window.show();
    return app.exec();
}
