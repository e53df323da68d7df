// A step between the minimal window and the front panel: Qt's own loader
// builds a panel file and shows it, with nothing of QARNEL's runtime,
// driver or callbacks. What the panel costs beyond this is QARNEL's own.
//
//   panel_file_window PANEL_FILE
#include <QApplication>
#include <QFile>
#include <QUiLoader>
#include <QWidget>

#include <cstdio>
#include <memory>

int main(int argc, char **argv) {
    QApplication application(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s PANEL_FILE\n", argv[0]);
        return 2;
    }
    QFile file(QString::fromLocal8Bit(argv[1]));
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "%s: cannot open %s\n", argv[0], argv[1]);
        return 1;
    }
    // As the panel runtime does: no Designer plugins.
    const QStringList libraryPaths = QCoreApplication::libraryPaths();
    QCoreApplication::setLibraryPaths({});
    QUiLoader loader;
    QCoreApplication::setLibraryPaths(libraryPaths);
    std::unique_ptr<QWidget> panel(loader.load(&file));
    if (!panel) {
        std::fprintf(stderr, "%s: %s\n", argv[0], qPrintable(loader.errorString()));
        return 1;
    }
    panel->show();
    return application.exec();
}
