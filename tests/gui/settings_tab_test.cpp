// The settings tab: loading the options file into the controls, "保存配置", and the options the workers read.

#include "app/settings_tab.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTabWidget>
#include <QTest>

#include "gui_support.h"
#include "settings/ini_file.h"
#include "settings/options_file.h"

using gui_testing::WindowFixture;
using tallowin::SettingsTab;

namespace {

// The nine check boxes, in one list shared by the layout, default and round-trip tests.
const char* const kCheckKeys[] = {"zly", "xsby", "bmby", "qccx", "zdyzbb", "sssx", "zhj", "sjmx", "tgycj"};

// Returns "<missing>" for an absent key, so a test can tell an unwritten key from one saved as an
// empty string.
std::string Key(const WindowFixture& f, const char* section, const char* key) {
    return tallowin::ReadIniString(tallowin::OptionsFilePath(f.home.str()), section, key, "<missing>");
}

}  // namespace

class SettingsTabTest final : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { qputenv("TALLOWIN_WEB_PANELS", "0"); }

    // Every group title, combo item, radio, check box and button text is compared exactly, so a
    // changed or reordered label fails here.
    void everyControlIsLabelled() {
        WindowFixture f;
        SettingsTab* tab = f.window->settingsTab();
        QStringList groups;
        for (QGroupBox* group : tab->findChildren<QGroupBox*>())
            groups << group->title();
        // QCOMPARE on the list checks the order of the groups as found among the tab's children,
        // not just the set.
        QCOMPARE(groups, (QStringList{"图片选项", "去超链接", "特殊选项", "已采集宝贝库", "生成选项",
                                      "卖家规则（生成数据包时改写价格和标题，默认不启用）"}));
        QCOMPARE(tab->downloadCheckBox()->text(), QStringLiteral("下载描述图片("));
        QStringList items;
        for (int i = 0; i < tab->fallComboBox()->count(); ++i)
            items << tab->fallComboBox()->itemText(i);
        // The combo index and the saved value differ by one. Index 0 saves as fall 1 (see
        // everyChangeIsPublished), index 1 as "2" (see saveThenLoadRoundTrip), and the default
        // third item matches "3".
        QCOMPARE(items, (QStringList{"保持不变", "删除图片", "重新下载 仍失败删除"}));
        QCOMPARE(tab->qclRadio(1)->text(), QStringLiteral("不处理描述中的超链接"));
        QCOMPARE(tab->qclRadio(2)->text(), QStringLiteral("自动去除描述中超链接"));
        QCOMPARE(tab->qclRadio(3)->text(), QStringLiteral("将描述中超链接替换为："));
        QCOMPARE(tab->checkBox("sjmx")->text(),
                 QStringLiteral("自动去除手机详情（默认不勾选，即便原宝贝有手机详情也去除）"));
        QCOMPARE(tab->typeRadio(4)->text(), QStringLiteral("生成淘宝助理4.X数据"));
        QCOMPARE(tab->typeRadio(5)->text(), QStringLiteral("生成淘宝助理5.X数据"));
        QCOMPARE(tab->saveButton()->text(), QStringLiteral("保存配置"));
        const std::pair<const char*, const char*> checks[] = {
            {"zly", "自定义销售属性名超16字符之外的去掉（默认不勾选，适用天猫宝贝上传到淘宝的情况）"},
            {"xsby", "去除销售属性（默认不勾选，适用于天猫部分化妆品采集上传到C店的情况）"},
            {"bmby", "去除销售属性别名（默认不勾选，适用于天猫部分汽车用品采集上传到C店的情况）"},
            {"qccx", "去除促销表格（默认不勾选，有时会将本来需要的内容去掉，请注意）"},
            {"zdyzbb",
             "自定义销售属性转标准属性（默认不勾选，适用个别宝贝原有自定义属性，而该类宝贝新规不支持自定义属性的情况"
             "）"},
            {"sssx", "采用最新淘宝属性匹配（默认不勾选，出现属性不全时勾选，勾选后采集时会提示登陆淘宝）"},
            {"zhj", "采集折后价（默认不勾选，建议采集后自己在店铺设置活动来实现价格打折）"},
            {"sjmx", "自动去除手机详情（默认不勾选，即便原宝贝有手机详情也去除）"},
            {"tgycj", "跳过已采集的宝贝"},
        };
        // The null check comes first, so a missing box fails with its key named instead of
        // crashing on the text call.
        for (const auto& [key, label] : checks) {
            QVERIFY2(tab->checkBox(key) != nullptr, key);
            QCOMPARE(tab->checkBox(key)->text(), QString::fromUtf8(label));
        }
    }

    // Both the designed height of 713 and the 700 the window has after start-up must fit.
    void fitsTheDesignedWindowWithoutScrollBars_data() {
        QTest::addColumn<QSize>("windowSize");
        QTest::newRow("designed") << QSize(900, 713);
        QTest::newRow("after start-up") << QSize(900, 700);
    }

    // Shows the window on the second main tab and waits until it is exposed. It then checks the
    // size was not forced larger, so the tab's minimum sizes fit inside the given window.
    void fitsTheDesignedWindowWithoutScrollBars() {
        QFETCH(QSize, windowSize);
        WindowFixture f;
        f.window->resize(windowSize);
        f.window->mainTabs()->setCurrentIndex(1);
        f.window->show();
        QVERIFY(QTest::qWaitForWindowExposed(f.window.get()));
        QCOMPARE(f.window->size(), windowSize);
        SettingsTab* tab = f.window->settingsTab();
        for (QScrollBar* bar : tab->findChildren<QScrollBar*>())
            QVERIFY2(!bar->isVisible(), qPrintable(bar->objectName()));
        // Every control is whole on the screen, the layout choice above all.
        QList<QWidget*> controls = {tab->typeRadio(4),       tab->typeRadio(5),   tab->saveButton(),
                                    tab->downloadCheckBox(), tab->fallComboBox(), tab->qcllrBox()};
        for (const char* key : kCheckKeys)
            controls << tab->checkBox(key);
        for (int value = 1; value <= 3; ++value)
            controls << tab->qclRadio(value);
        for (QWidget* control : controls) {
            QVERIFY(control->isVisible());
            // A visible region equal to the whole rect means no parent or neighbour clips the
            // control.
            QCOMPARE(control->visibleRegion().boundingRect(), control->rect());
            // Nothing is squeezed below what its text needs.
            QVERIFY2(control->width() >= control->minimumSizeHint().width(), qPrintable(control->objectName()));
        }
    }

    // Loading a fresh default file sets the controls and also publishes the values through
    // context.options, which the snapshot reads back.
    void freshDefaultFileLoads() {
        WindowFixture f;
        QVERIFY(tallowin::EnsureOptionsFile(f.home.str()));
        SettingsTab* tab = f.window->settingsTab();
        tab->LoadOptions();
        QVERIFY(tab->downloadCheckBox()->isChecked());
        QCOMPARE(tab->fallComboBox()->currentText(), QStringLiteral("重新下载 仍失败删除"));
        // The default file keeps hyperlinks although an empty key would remove them.
        QVERIFY(tab->qclRadio(1)->isChecked());
        for (const char* key : kCheckKeys)
            QVERIFY2(!tab->checkBox(key)->isChecked(), key);
        QVERIFY(tab->typeRadio(5)->isChecked());
        const tallowin::OptionSnapshot published = f.context.options.Snapshot();
        QCOMPARE(published.qcl, 1);
        QCOMPARE(published.downloadDescPictures, 1);
        QCOMPARE(published.pictureFailMode, 3);
        QCOMPARE(published.packageLayout, 5);
    }

    // Changes most controls away from their defaults, saves, and checks three places: the raw ini
    // keys, the published snapshot, and a second tab that loads the same file.
    void saveThenLoadRoundTrip() {
        WindowFixture f;
        QVERIFY(tallowin::EnsureOptionsFile(f.home.str()));
        SettingsTab* tab = f.window->settingsTab();
        tab->LoadOptions();
        tab->downloadCheckBox()->setChecked(false);
        tab->fallComboBox()->setCurrentIndex(1);
        tab->qclRadio(3)->setChecked(true);
        tab->qcllrBox()->setText(QStringLiteral("http://shop.example.test/"));
        tab->checkBox("zly")->setChecked(true);
        tab->checkBox("sssx")->setChecked(true);
        tab->checkBox("zhj")->setChecked(true);
        tab->checkBox("tgycj")->setChecked(true);
        tab->typeRadio(4)->setChecked(true);
        tab->saveButton()->click();
        QCOMPARE(f.dialogs.LastText(), QStringLiteral("已经保存！"));
        QCOMPARE(f.dialogs.LastTitle(), QStringLiteral("提示"));
        // An unticked download box is stored as the text "假", not "0".
        QCOMPARE(Key(f, "DL_PIC", "download"), std::string("假"));
        QCOMPARE(Key(f, "DL_PIC", "fall"), std::string("2"));
        QCOMPARE(Key(f, "DL_PIC", "qcl"), std::string("3"));
        QCOMPARE(Key(f, "DL_PIC", "qcllr"), std::string("http://shop.example.test/"));
        QCOMPARE(Key(f, "DL_PIC", "zhj"), std::string("1"));
        // An unticked box such as sjmx is stored as "2", while ticked ones like zhj store "1".
        QCOMPARE(Key(f, "DL_PIC", "sjmx"), std::string("2"));
        QCOMPARE(Key(f, "DL_PIC", "tgycj"), std::string("1"));
        QCOMPARE(Key(f, "SAVE", "type"), std::string("4"));
        const tallowin::OptionSnapshot saved = f.context.options.Snapshot();
        QCOMPARE(saved.downloadDescPictures, 0);
        QCOMPARE(saved.pictureFailMode, 2);
        QCOMPARE(saved.packageLayout, 4);

        // A new window on the same run directory reads the same controls back.
        gui_testing::ScriptedDialogs dialogs;
        tallowin::AppContext context;
        context.runDirectory = f.home.str();
        context.dialogs = &dialogs;
        SettingsTab again(context);
        again.LoadOptions();
        QVERIFY(!again.downloadCheckBox()->isChecked());
        QCOMPARE(again.fallComboBox()->currentIndex(), 1);
        QVERIFY(again.qclRadio(3)->isChecked());
        QCOMPARE(again.qcllrBox()->text(), QStringLiteral("http://shop.example.test/"));
        for (const char* key : kCheckKeys) {
            // Only the four boxes ticked before the save should come back ticked.
            const bool expected = std::string(key) == "zly" || std::string(key) == "sssx" ||
                                  std::string(key) == "zhj" || std::string(key) == "tgycj";
            QCOMPARE(again.checkBox(key)->isChecked(), expected);
        }
        QVERIFY(again.typeRadio(4)->isChecked());
        QCOMPARE(context.options.Snapshot().packageLayout, 4);
    }

    // Each row names the message, the last key the save must have written, and the first key it
    // must not have reached.
    void saveStopsEarly_data() {
        QTest::addColumn<bool>("emptyCombo");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("lastWrittenKey");
        QTest::addColumn<QString>("firstMissingKey");
        QTest::newRow("no failure handling") << true << QStringLiteral("请设置图片下载失败处理方式")
                                             << QStringLiteral("download") << QStringLiteral("fall");
        QTest::newRow("no replacement address")
            << false << QStringLiteral("请填写待替换链接！") << QStringLiteral("qcl") << QStringLiteral("qcllr");
    }

    // Only the options folder is created, not the file. Keys therefore exist only if this save
    // wrote them, in its fixed order, up to the first invalid control.
    void saveStopsEarly() {
        QFETCH(bool, emptyCombo);
        QFETCH(QString, message);
        QFETCH(QString, lastWrittenKey);
        QFETCH(QString, firstMissingKey);
        WindowFixture f;
        QVERIFY(std::filesystem::create_directories(tallowin::OptionsFolderPath(f.home.str())));
        SettingsTab* tab = f.window->settingsTab();
        // An index of -1 empties the combo, which fails the check before fall is written. With a
        // valid combo, the empty replacement address is the failure instead.
        if (emptyCombo)
            tab->fallComboBox()->setCurrentIndex(-1);
        tab->qclRadio(3)->setChecked(true);
        tab->qcllrBox()->clear();
        tab->checkBox("zly")->setChecked(true);
        tab->saveButton()->click();
        QCOMPARE(f.dialogs.LastText(), message);
        // These warnings have an empty title, unlike the "提示" title on a successful save.
        QCOMPARE(f.dialogs.LastTitle(), QString());
        QVERIFY(Key(f, "DL_PIC", lastWrittenKey.toLatin1().constData()) != "<missing>");
        QCOMPARE(Key(f, "DL_PIC", firstMissingKey.toLatin1().constData()), std::string("<missing>"));
        // Keys written after the failing one, in DL_PIC and in SAVE, stay absent, so a refused
        // save leaves later options untouched.
        QCOMPARE(Key(f, "DL_PIC", "zly"), std::string("<missing>"));
        QCOMPARE(Key(f, "SAVE", "type"), std::string("<missing>"));
    }

    // An out-of-range fall value of 9 leaves the combo on its previous item, but the published
    // pictureFailMode becomes 0.
    void unknownFallValueKeepsTheCombo() {
        WindowFixture f;
        QVERIFY(tallowin::EnsureOptionsFile(f.home.str()));
        QVERIFY(tallowin::WriteIniString(tallowin::OptionsFilePath(f.home.str()), "DL_PIC", "fall", "9"));
        SettingsTab* tab = f.window->settingsTab();
        const QString before = tab->fallComboBox()->currentText();
        tab->LoadOptions();
        QCOMPARE(tab->fallComboBox()->currentText(), before);
        QCOMPARE(f.context.options.Snapshot().pictureFailMode, 0);
    }

    // Each control change is published at once, without saving. The snapshot is read right after
    // each change.
    void everyChangeIsPublished() {
        WindowFixture f;
        SettingsTab* tab = f.window->settingsTab();
        tab->LoadOptions();
        tab->checkBox("zhj")->setChecked(true);
        QVERIFY(f.context.options.Snapshot().zhj);
        tab->qclRadio(3)->setChecked(true);
        QCOMPARE(f.context.options.Snapshot().qcl, 3);
        tab->qcllrBox()->setText(QStringLiteral("http://x.test/"));
        QCOMPARE(f.context.options.Snapshot().qcllr, std::string("http://x.test/"));
        tab->fallComboBox()->setCurrentIndex(0);
        // Combo index 0 publishes fall 1, together with the item's text.
        QCOMPARE(f.context.options.Snapshot().fall, 1);
        QCOMPARE(f.context.options.Snapshot().fallText, std::string("保持不变"));
        // The layout radio is live; the layout held in memory changes only when saved.
        tab->typeRadio(4)->setChecked(true);
        QCOMPARE(f.context.options.Snapshot().type, 4);
        // The published type follows the radio at once, but packageLayout stays 5 until a save. In
        // the same way, downloadDescPictures stays 1 below while download turns false.
        QCOMPARE(f.context.options.Snapshot().packageLayout, 5);
        tab->downloadCheckBox()->setChecked(false);
        QVERIFY(!f.context.options.Snapshot().download);
        QCOMPARE(f.context.options.Snapshot().downloadDescPictures, 1);
    }
};

QTEST_MAIN(SettingsTabTest)
#include "settings_tab_test.moc"
