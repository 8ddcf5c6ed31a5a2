#include "app/brenvolt.h"
#include "app/program_setup.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    keepPaintBuffersForReuse();
    // High-DPI behaviour can only be chosen before the application exists.
    setHighDpiBehaviour();
    QApplication app(argc, argv);
    setApplicationFont();

    Brenvolt window;
    window.show();
    return app.exec();
}
