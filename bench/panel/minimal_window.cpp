// The yardstick of the panel's start-up: the least a Qt 6 Widgets program
// does to put a main window on the screen. With --text the window shows one
// line of text, which is what loading the fonts costs.
#include <QApplication>
#include <QLabel>
#include <QMainWindow>

#include <cstring>

int main(int argc, char **argv) {
    QApplication application(argc, argv);
    QMainWindow window;
    if (argc > 1 && std::strcmp(argv[1], "--text") == 0) window.setCentralWidget(new QLabel("Power supply"));
    window.show();
    return application.exec();
}
