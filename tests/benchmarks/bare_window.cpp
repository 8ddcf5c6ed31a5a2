// The baseline of the start-up benchmark: the least a Qt Widgets program
// does to show a window of the program's size. Built like the program.
//
//   bare_window [WIDTH HEIGHT]   (default 1440 756)

#include <QApplication>
#include <QStringList>
#include <QWidget>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    const QStringList args = QApplication::arguments();
    const int width = args.size() > 2 ? args.at(1).toInt() : 1440;
    const int height = args.size() > 2 ? args.at(2).toInt() : 756;
    QWidget window;
    window.setWindowTitle(QStringLiteral("bare window"));
    window.resize(width, height);
    window.show();
    return app.exec();
}
