// tallowin: the window.

#include <QApplication>

#include "app/application.h"
#include "ui_kit/drawn_pictures.h"

int main(int argc, char** argv) {
    // The embedded browser shares its drawing context with the widgets.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication qtApplication(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tallowin"));
    QApplication::setApplicationVersion(QStringLiteral("3.61"));
    // Closing the main window hides it to the notification area; only the exit question ends the program.
    QApplication::setQuitOnLastWindowClosed(false);
    QApplication::setWindowIcon(tallowin::AppIcon());

    tallowin::Application application;
    application.Start();
    return QApplication::exec();
}
