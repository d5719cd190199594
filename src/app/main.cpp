// tallowin: the window.

#include <QApplication>
#include <iostream>

#include "app/application.h"
#include "app/translations.h"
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
    if (!tallowin::InstallChineseTranslations(qtApplication))
        std::cerr << "tallowin: Qt's Chinese translations were not found; its dialogs speak English" << std::endl;

    tallowin::Application application;
    application.Start();
    return QApplication::exec();
}
