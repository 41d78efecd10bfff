// A bare Qt window of the demo's size (or WIDTH HEIGHT given) and nothing
// else: what any Qt program costs to start on this machine, the anchor of
// the demo's and the row workbench's start-up figures.

#include <QApplication>
#include <QWidget>

#include <cstdlib>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle("Bare Qt window");
    window.resize(argc > 2 ? std::atoi(argv[1]) : 221, argc > 2 ? std::atoi(argv[2]) : 529);
    window.show();
    return QApplication::exec();
}
