// The seller's rules group of the settings tab: refused and saved entries, and a run whose package carries the
// rewritten titles.

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <filesystem>

#include "app/completion_window.h"
#include "app/item_list_view.h"
#include "app/run_controller.h"
#include "app/seller_rules_box.h"
#include "app/settings_tab.h"
#include "channels.h"
#include "gui_support.h"
#include "item_routes.h"
#include "market.h"
#include "run_window.h"
#include "settings/ini_file.h"
#include "settings/options_file.h"
#include "web/codepage.h"
#include "web/text.h"

using gui_testing::RunWindow;
using gui_testing::WindowFixture;

namespace {

// Builds the options file path from the run window's home directory, so each check reads the same
// file the settings tab just wrote.
std::string OptionsFile(const RunWindow& w) {
    return tallowin::OptionsFilePath(w.f.home.str());
}

}  // namespace

class SellerRulesGuiTest final : public QObject {
    Q_OBJECT

private slots:
    // Set once, before any test slot runs, so every window the tests build sees
    // TALLOWIN_WEB_PANELS as "0".
    void initTestCase() { qputenv("TALLOWIN_WEB_PANELS", "0"); }

    // Makes sure the options file exists and keeps its bytes. It then enters two rule values that
    // the save refuses, and checks three things: the message names each value by its on-screen
    // label, the message quotes the raw text, and the file is byte-for-byte unchanged.
    void invalidRulesAreRefusedAndNothingIsSaved() {
        WindowFixture f;
        QVERIFY(tallowin::EnsureOptionsFile(f.home.str()));
        const std::string path = tallowin::OptionsFilePath(f.home.str());
        const std::string before = testing_support::ReadFileBytes(path);
        tallowin::SettingsTab* tab = f.window->settingsTab();
        tab->LoadOptions();
        tallowin::SellerRulesBox* rules = tab->sellerRulesBox();
        // A fresh default file shows an empty multiplier, rounding "none" and the cut box
        // unticked.
        QVERIFY(rules->isVisibleTo(tab));
        QCOMPARE(rules->multiplierBox()->text(), QString());
        QCOMPARE(rules->roundBox()->currentData().toString(), QStringLiteral("none"));
        QVERIFY(!rules->cutBox()->isChecked());

        rules->multiplierBox()->setText(QStringLiteral("-1.3"));
        rules->replaceBox()->setPlainText(QStringLiteral("正品\na||b"));
        // An ordinary option is ticked too, so the final byte comparison proves that the refusal
        // stops the whole save and not just the rules group: a written "zly" key would change the
        // file.
        tab->checkBox("zly")->setChecked(true);
        tab->saveButton()->click();
        // Named by the labels the seller sees beside the boxes.
        QVERIFY2(f.dialogs.LastText().contains(QStringLiteral("价格倍数“-1.3”")), qPrintable(f.dialogs.LastText()));
        QVERIFY2(f.dialogs.LastText().contains(QStringLiteral("标题删除/替换“a||b”")),
                 qPrintable(f.dialogs.LastText()));
        // The internal key name never reaches the seller, only the label.
        QVERIFY(!f.dialogs.LastText().contains(QStringLiteral("price_multiplier")));
        QVERIFY2(f.dialogs.LastText().contains(QStringLiteral("a||b")), qPrintable(f.dialogs.LastText()));
        QCOMPARE(testing_support::ReadFileBytes(path), before);
    }

    void savedRulesRewriteThePackageTitles() {
        RunWindow w;
        QVERIFY(w.started);
        QVERIFY(tallowin::EnsureOptionsFile(w.f.home.str()));
        tallowin::SettingsTab* tab = w.f.window->settingsTab();
        tab->LoadOptions();
        tallowin::SellerRulesBox* rules = tab->sellerRulesBox();
        rules->multiplierBox()->setText(QStringLiteral("1.3"));
        rules->roundBox()->setCurrentIndex(rules->roundBox()->findData(QStringLiteral(".90")));
        // The trailing newline leaves an empty second line; the reloaded box shows only "号", so
        // empty lines are not kept.
        rules->replaceBox()->setPlainText(QStringLiteral("号\n"));
        rules->prefixBox()->setText(QStringLiteral("【小店】"));
        rules->suffixBox()->setText(QStringLiteral(" 包邮"));
        rules->cutBox()->setChecked(true);
        tab->saveButton()->click();
        // Only a clean save shows this confirmation; the refusal in the test above shows the list
        // of bad values instead.
        QCOMPARE(w.f.dialogs.LastText(), QStringLiteral("已经保存！"));
        QCOMPARE(QString::fromStdString(tallowin::ReadIniString(OptionsFile(w), "RULES", "price_round")),
                 QStringLiteral(".90"));
        QCOMPARE(QString::fromStdString(tallowin::ReadIniString(OptionsFile(w), "RULES", "title_suffix")),
                 QStringLiteral(" 包邮"));
        // The ordinary options are saved in the same click, so DL_PIC fall keeps the default "3".
        QCOMPARE(QString::fromStdString(tallowin::ReadIniString(OptionsFile(w), "DL_PIC", "fall")),
                 QStringLiteral("3"));

        // A fresh window shows what was saved.
        tallowin::SellerRulesBox reloaded;
        // A separate box filled only through LoadSellerRulesText proves the values come back from
        // the file and not from the live controls.
        reloaded.Show(tallowin::LoadSellerRulesText(OptionsFile(w)));
        QCOMPARE(reloaded.multiplierBox()->text(), QStringLiteral("1.3"));
        QCOMPARE(reloaded.replaceBox()->toPlainText(), QStringLiteral("号"));
        QCOMPARE(reloaded.suffixBox()->text(), QStringLiteral(" 包邮"));
        QVERIFY(reloaded.cutBox()->isChecked());

        std::vector<tallowin::ItemRow> rows;
        for (int i = 0; i < 6; ++i) {
            const std::string id = std::to_string(650000000100LL + i);
            rows.push_back({"宝贝" + std::to_string(i), "", "http://x/item.htm?id=" + id, id});
        }
        w.f.window->itemList()->AppendRows(rows);
        const std::string csv = (w.f.home.path() / "pack").string();
        // The answer for the save dialog is queued before the change-path click that asks for it;
        // the package then lands at "pack" plus ".csv".
        w.f.dialogs.saveAnswers.push_back(QString::fromStdString(csv));
        w.f.window->changePathButton()->click();
        w.f.window->startRunButton()->click();
        // A whole run against the sample market may take a while, so the wait for the completion
        // window allows up to 60 seconds.
        QTRY_VERIFY_WITH_TIMEOUT(w.controller->completionWindow() != nullptr, 60000);

        const QString log = w.f.window->logBox()->toPlainText();
        // The run logs a one-line summary of every rule in force before it writes the package.
        QVERIFY2(
            log.contains(QStringLiteral("卖家规则：价格 乘以1.3 向上取整到.90；标题 替换/删除1条 前缀“【小店】” 后缀“ "
                                        "包邮” 截断到60字节；")),
            qPrintable(log));
        // The package is written in GBK, so it is converted to UTF-8 before it is searched for
        // UTF-8 titles.
        const std::string text =
            tallowin::GbkToUtf8(testing_support::ReadFileBytes(std::filesystem::path(csv + ".csv")));
        int checked = 0;
        for (const tallowin::ItemRow& row : rows) {
            const std::string title = market::MarketItemTitle(row.id);
            // Titles holding a double quote or characters GBK cannot encode are skipped, so only
            // titles that can appear unchanged in the file are compared.
            if (title.find('"') != std::string::npos || !tallowin::FitsGbk(title))
                continue;
            // For example, a market title "A号B" is expected as "【小店】AB 包邮": every "号" is removed,
            // then the prefix and the suffix are added.
            const std::string expected = "【小店】" + tallowin::ReplaceAll(title, "号", "") + " 包邮";
            QVERIFY2(text.find(expected) != std::string::npos, expected.c_str());
            QVERIFY2(text.find(title) == std::string::npos, title.c_str());
            ++checked;
        }
        // At least two of the six rows must pass the filter, so the skips can never leave the loop
        // empty and the test pass vacuously.
        QVERIFY(checked >= 2);
    }
};

QTEST_MAIN(SellerRulesGuiTest)
#include "seller_rules_gui_test.moc"
