// A bare Qt window of the demo's size and nothing else: what any Qt program
// costs to start on this machine, the anchor of the demo's start-up figures.

#include <QApplication>
#include <QWidget>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle("Bare Qt window");
    window.resize(221, 529);
    window.show();
    return QApplication::exec();
}
