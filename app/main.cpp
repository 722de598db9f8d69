// Program entry: the application object, the main window, the event loop until the window is
// closed (or SIGTERM / SIGINT / SIGHUP closes it). No command line, environment or
// configuration of its own is read.
#include "app/mainwindow.h"
#include "app/program.h"

#include <QApplication>

int main(int argc, char** argv) {
    quarrion::app::blockExitSignals();
    // The desktop entry's id, by which Wayland and X11 desktops match the window to its entry
    // and icon.
    QApplication::setDesktopFileName(QStringLiteral("invalid.quarrion.Quarrion"));
    int code = 0;
    {
        QApplication app(argc, argv);
        quarrion::app::TForm1 window;
        code = quarrion::app::runUntilClosed(window);
    }
    quarrion::app::endProcess(code);
}
