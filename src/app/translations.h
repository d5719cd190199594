#pragma once
// Qt's own texts (the file dialogs' buttons and labels, the edit boxes' menus) in Chinese, like the program's.

class QCoreApplication;

namespace tallowin {

// Installs Qt's simplified-Chinese translations: from Qt's translations folder (Debian's qt6-translations-l10n),
// else from "translations" beside the program (where a Windows installation carries them). False when neither
// holds them; Qt's texts then stay English.
bool InstallChineseTranslations(QCoreApplication& application);

}  // namespace tallowin
