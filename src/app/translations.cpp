/*
 * Looks for Qt's simplified-Chinese "qt" catalogue in two folders in order, Qt's own translations
 * path and then "translations" beside the executable, and installs the first one that loads.
 */
#include "app/translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace tallowin {

bool InstallChineseTranslations(QCoreApplication& application) {
    const QString folders[] = {QLibraryInfo::path(QLibraryInfo::TranslationsPath),
                               QCoreApplication::applicationDirPath() + QStringLiteral("/translations")};
    const QLocale chinese(QLocale::Chinese, QLocale::SimplifiedChineseScript, QLocale::China);
    for (const QString& folder : folders) {
        auto* translator = new QTranslator(&application);
        // "qt" is the catalogue that pulls in qtbase and the other modules' texts.
        if (translator->load(chinese, QStringLiteral("qt"), QStringLiteral("_"), folder) &&
            QCoreApplication::installTranslator(translator)) {
            return true;
        }
        // A translator that failed to load or to install is deleted, so only the installed one
        // stays parented to the application.
        delete translator;
    }
    return false;
}

}  // namespace tallowin
