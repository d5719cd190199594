// What the window keeps between starts (size and position, the entry mode, the file dialogs' folders), where the
// file dialogs open, and Qt's own texts in Chinese.

#include "app/window_state.h"

#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <filesystem>

#include "app/address_box.h"
#include "app/dialogs.h"
#include "app/item_list_commands.h"
#include "app/item_list_view.h"
#include "app/run_controller.h"
#include "app/translations.h"
#include "file_write.h"
#include "gui_support.h"
#include "platform.h"

using gui_testing::WindowFixture;

namespace {

namespace fs = std::filesystem;

// A desktop of the test's own: the dialogs must never open the real one.
struct TestHome {
    TestHome() { fs::create_directories(home.path() / "Desktop"); }
    testing_support::TempDir home;
    testing_support::ScopedEnv homeEnv{"HOME", home.str()};
    testing_support::ScopedEnv configEnv{"XDG_CONFIG_HOME", home.str()};
};

}  // namespace

class WindowStateTest final : public QObject {
    Q_OBJECT

private slots:
    // Set once, before any test slot runs, so every window built in this class sees the same
    // value.
    void initTestCase() { qputenv("TALLOWIN_WEB_PANELS", "0"); }

    // The first window lives in an inner scope so that it and its keeper are gone before the file
    // is checked; the second window must then rebuild everything from the file alone.
    void sizePositionModeAndFoldersSurviveARestart() {
        TestHome desktop;
        testing_support::TempDir folders;
        testing_support::TempDir home;
        const std::string runDirectory = home.str();
        QRect placed;
        {
            WindowFixture f;
            f.context.runDirectory = runDirectory;
            // The keeper is made and Restore is called before show, in the same order the second
            // window uses.
            tallowin::WindowStateKeeper keeper(*f.window, f.context);
            keeper.Restore();
            f.window->show();
            f.window->setGeometry(60, 70, 820, 640);
            // The geometry is kept as the window reports it after setGeometry, because the
            // restored window must match it exactly.
            placed = f.window->geometry();
            // Command 3 is checked below to come back as EntryMode::Shop, with the shop label and
            // placeholder in the address box.
            f.window->ChooseCommand(3);  // "店铺采集"
            f.context.packageFolder = folders.str();
            f.context.listFolder = (folders.path() / "lists").string();
            // stateChanged is emitted after both folders are set, so the saved state must hold the
            // folders as well as the mode.
            f.context.stateChanged();
        }
        // The file is written whole and read back by a second window on the same run directory.
        QVERIFY(fs::is_regular_file(tallowin::WindowStatePath(runDirectory)));
        // A leftover ".tmp" beside the state file would mean the whole-file write did not finish.
        QVERIFY(!fs::exists(tallowin::WindowStatePath(runDirectory) + ".tmp"));

        WindowFixture again;
        again.context.runDirectory = runDirectory;
        tallowin::WindowStateKeeper keeper(*again.window, again.context);
        keeper.Restore();
        again.window->show();
        QCOMPARE(again.window->geometry(), placed);
        QCOMPARE(again.context.entryMode, tallowin::EntryMode::Shop);
        QCOMPARE(again.window->addressLabel()->text(), QStringLiteral("店铺地址："));
        QCOMPARE(again.window->addressBox()->text(), QStringLiteral("请粘贴店铺地址"));
        QCOMPARE(again.context.packageFolder, folders.str());
        QCOMPARE(again.context.listFolder, (folders.path() / "lists").string());
    }

    void aDamagedOrMissingFileGivesTheDesignedWindow() {
        // Three inputs: an empty file, a sectioned file with an unreadable geometry and an unknown
        // mode, and a file of stray bytes.
        const char* const texts[] = {"", "[window]\r\ngeometry=%%%\r\nmode=别的\r\n", "\xff\xfe garbage"};
        for (const char* text : texts) {
            WindowFixture f;
            std::filesystem::create_directories(f.home.path() / "options");
            // The options folder is made first so the write can succeed; each case uses a fresh
            // fixture, so no case sees another's file.
            QVERIFY(tallowin::WriteFileAtomically(tallowin::WindowStatePath(f.context.runDirectory), text));
            tallowin::WindowStateKeeper keeper(*f.window, f.context);
            keeper.Restore();
            // In every case the window must fall back to Single mode and a 900×713 size, with no
            // package folder.
            QCOMPARE(f.context.entryMode, tallowin::EntryMode::Single);
            QCOMPARE(f.window->size(), QSize(900, 713));
            QVERIFY(f.context.packageFolder.empty());
        }
    }

    void fileDialogsOpenOnTheDesktopThenInTheLastFolder() {
        TestHome desktop;
        WindowFixture f;
        // The controller is needed for ChooseOutputPath, which opens the package file's dialog.
        auto* controller = new tallowin::RunController(*f.window, f.context, f.window.get());
        tallowin::WindowStateKeeper keeper(*f.window, f.context);
        keeper.Restore();
        const QString desktopFolder = QString::fromStdString(tallowin::DesktopDirectory());
        // This proves the desktop lookup follows the test's HOME, so none of the dialogs below can
        // start on the real desktop.
        QVERIFY2(desktopFolder.startsWith(QString::fromStdString(desktop.home.str())), qPrintable(desktopFolder));

        testing_support::TempDir lists;
        testing_support::TempDir packages;
        // One row is added so that export has something to save.
        f.window->itemList()->AppendRows({{"宝贝", "", "http://x/item.htm?id=1", "1"}});
        // Each answer is queued before the action that opens its dialog, and the fake dialogs
        // record the folder each dialog started in.
        f.dialogs.saveAnswers.push_back(QString::fromStdString((lists.path() / "list.txt").string()));
        f.window->exportButton()->click();
        // An empty answer stands for a cancelled import; its start folder is still recorded.
        f.dialogs.openAnswers.push_back(QString());
        f.window->importButton()->click();
        f.dialogs.saveAnswers.push_back(QString::fromStdString((packages.path() / "pack.csv").string()));
        controller->ChooseOutputPath();
        // The second output choice is cancelled, but it must still have opened in the packages
        // folder.
        f.dialogs.saveAnswers.push_back(QString());
        controller->ChooseOutputPath();

        // Worked order: export starts on the desktop because no list folder is known yet, and
        // import then starts in the lists folder that export chose. The first output dialog is on
        // the desktop, because the list folder does not carry over to packages. The second starts
        // in the packages folder.
        QCOMPARE(f.dialogs.startFolders, (QStringList{desktopFolder, QString::fromStdString(lists.str()), desktopFolder,
                                                      QString::fromStdString(packages.str())}));
        // Kept for the next start.
        const tallowin::WindowState kept = tallowin::ReadWindowState(tallowin::WindowStatePath(f.context.runDirectory));
        // The file is read directly, without a new window, so the chosen folders must already be
        // saved.
        QCOMPARE(kept.listFolder, lists.str());
        QCOMPARE(kept.packageFolder, packages.str());

        // A folder that is gone opens the desktop again.
        f.context.listFolder = (lists.path() / "gone").string();
        // A remembered folder that no longer exists gives the desktop again.
        QCOMPARE(tallowin::StartFolder(f.context.listFolder), desktopFolder);
    }

    void qtsOwnTextsAreChinese() {
        // The translations are installed on the running application, so both the translate calls
        // and the dialog below use them.
        QVERIFY(tallowin::InstallChineseTranslations(*QCoreApplication::instance()));
        for (const char* text : {"Look in:", "File &name:", "Files of type:"}) {
            const QString translated = QCoreApplication::translate("QFileDialog", text);
            QVERIFY2(translated != QLatin1String(text), text);
            // Each translated text must contain at least one character from the CJK unified
            // ideograph range.
            QVERIFY2(translated.contains(QRegularExpression(QStringLiteral("[\\x{4e00}-\\x{9fff}]"))),
                     qPrintable(translated));
        }
        QFileDialog dialog(nullptr, QString(), QDir::tempPath(), QStringLiteral("*.csv"));
        // Qt's own dialog is forced so that labelText reports Qt's translated labels.
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        QVERIFY(dialog.labelText(QFileDialog::LookIn) != QLatin1String("Look in:"));
        QVERIFY(dialog.labelText(QFileDialog::Reject) != QLatin1String("Cancel"));
    }
};

QTEST_MAIN(WindowStateTest)
#include "window_state_test.moc"
