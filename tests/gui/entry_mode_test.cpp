// Entry modes, the address box's hint rules and the many-addresses window.

#include "listing/entry_mode.h"

#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>

#include "app/address_box.h"
#include "app/multi_address_window.h"
#include "gui_support.h"
#include "ui_kit/banner_toolbar.h"

using gui_testing::Q;
using gui_testing::WindowFixture;
using tallowin::EntryMode;

namespace {
// The single-mode hint. A press on the box empties it, and losing focus on an empty box brings it
// back unless addresses were pasted.
const QString kSingleHint = QStringLiteral("请粘贴宝贝地址，双击可粘贴多个宝贝地址！");
const QString kListHint = QStringLiteral("请粘贴列表地址");
const QString kShopHint = QStringLiteral("请粘贴店铺地址");
// Shown instead of the single-mode hint while pasted addresses are held; unlike the hints, it
// survives a press.
const QString kMarker = QStringLiteral("已粘贴多行地址");

// sendEvent delivers the event straight to the widget and returns once it is handled, so the hint
// rules run with no window shown and no focus moved.
void FocusOut(QWidget* widget) {
    QFocusEvent event(QEvent::FocusOut, Qt::OtherFocusReason);
    QCoreApplication::sendEvent(widget, &event);
}
}  // namespace

class EntryModeTest final : public QObject {
    Q_OBJECT

private slots:
    // initTestCase runs once before all test functions, so each WindowFixture below is built with
    // TALLOWIN_WEB_PANELS already 0.
    void initTestCase() { qputenv("TALLOWIN_WEB_PANELS", "0"); }

    // A new window starts in single mode, with the single hint and the generic 商品地址 label rather
    // than 宝贝地址.
    void startState() {
        WindowFixture f;
        QCOMPARE(f.window->addressBox()->text(), kSingleHint);
        QCOMPARE(f.window->addressLabel()->text(), QStringLiteral("商品地址："));
        QCOMPARE(f.window->modeBannerText()->text(),
                 QStringLiteral("【单个模式】 就是指定采集一个宝贝 粘贴该宝贝地址即可进行采集 可以添加多个"));
        QCOMPARE(f.context.entryMode, EntryMode::Single);
    }

    // Each row gives a toolbar button number, then the expected address label, tab index, box text
    // and banner. The entry mode is held and compared as an int.
    void modeCommands_data() {
        QTest::addColumn<int>("number");
        QTest::addColumn<QString>("label");
        QTest::addColumn<int>("tab");
        QTest::addColumn<QString>("boxText");
        QTest::addColumn<QString>("banner");
        QTest::addColumn<int>("mode");
        const QString startLabel = QStringLiteral("商品地址：");
        // Clicking single while it is current still swaps 商品地址 for 宝贝地址, so this command is seen
        // to act.
        QTest::newRow("single (already current)")
            << 1 << QStringLiteral("宝贝地址：") << 0 << kSingleHint
            << QStringLiteral("【单个模式】 就是指定采集一个宝贝 粘贴该宝贝地址即可进行采集 可以添加多个")
            << int(EntryMode::Single);
        QTest::newRow("list") << 2 << QStringLiteral("列表地址：") << 0 << kListHint
                              << QStringLiteral(
                                     "【列表模式】 就是采集某个店铺的一个分类 粘贴分类的网页地址即可进行采集")
                              << int(EntryMode::List);
        QTest::newRow("shop") << 3 << QStringLiteral("店铺地址：") << 0 << kShopHint
                              << QStringLiteral(
                                     "【店铺模式】 就是采集整个店铺的所有宝贝 粘贴店铺的首页地址即可进行采集")
                              << int(EntryMode::Shop);
        // Settings and help leave the mode at Single and the label at its start text, and only
        // move to tabs 1 and 2. Help also empties the banner.
        QTest::newRow("settings") << 4 << startLabel << 1 << kSingleHint
                                  << QStringLiteral("可以对采集的一些信息进行设置") << int(EntryMode::Single);
        QTest::newRow("help") << 5 << startLabel << 2 << kSingleHint << QString() << int(EntryMode::Single);
    }

    void modeCommands() {
        QFETCH(int, number);
        QFETCH(QString, label);
        QFETCH(int, tab);
        QFETCH(QString, boxText);
        QFETCH(QString, banner);
        QFETCH(int, mode);
        WindowFixture f;
        // The window is shown and exposed first, because the click lands on toolbar coordinates
        // that only a laid-out toolbar has.
        f.window->resize(900, 700);
        f.window->show();
        QVERIFY(QTest::qWaitForWindowExposed(f.window.get()));
        // The toolbar is clicked where it paints the button.
        tallowin::BannerToolbar* toolbar = f.window->modeToolbar();
        QCOMPARE(toolbar->ButtonCount(), 6);
        QTest::mouseClick(toolbar, Qt::LeftButton, {}, toolbar->ButtonRect(number).center());
        QCOMPARE(f.window->addressLabel()->text(), label);
        QCOMPARE(f.window->mainTabs()->currentIndex(), tab);
        QCOMPARE(f.window->addressBox()->text(), boxText);
        QCOMPARE(f.window->modeBannerText()->text(), banner);
        QCOMPARE(int(f.context.entryMode), mode);
    }

    // The menu lists the same commands in toolbar order, so actions[2] is 店铺采集 and actions[3] is
    // 下载配置. The latter opens tab 1 without leaving shop mode.
    void menuItemsMatchToolbar() {
        WindowFixture f;
        const QList<QAction*> actions = f.window->commandMenu()->actions();
        QStringList texts;
        for (QAction* action : actions)
            texts << action->text();
        QCOMPARE(texts, (QStringList{"单个采集", "列表采集", "店铺采集", "下载配置", "帮助", "退出"}));
        actions[2]->trigger();
        QCOMPARE(f.context.entryMode, EntryMode::Shop);
        QCOMPARE(f.window->addressBox()->text(), kShopHint);
        actions[3]->trigger();
        QCOMPARE(f.window->mainTabs()->currentIndex(), 1);
        QCOMPARE(f.context.entryMode, EntryMode::Shop);
    }

    // Choosing list mode again keeps the typed text; only a change of mode, here to shop, puts the
    // new hint in the box.
    void choosingTheCurrentModeKeepsTypedText() {
        WindowFixture f;
        f.window->ChooseCommand(2);
        f.window->addressBox()->setText(QStringLiteral("http://shop1.example/category-5.htm"));
        f.window->ChooseCommand(2);
        QCOMPARE(f.window->addressBox()->text(), QStringLiteral("http://shop1.example/category-5.htm"));
        f.window->ChooseCommand(3);
        QCOMPARE(f.window->addressBox()->text(), kShopHint);
    }

    void singleModeShowsMarkerWhileAddressesArePasted() {
        WindowFixture f;
        // The addresses are CRLF-joined, as the many-addresses window saves them. Going from list
        // back to single then shows the marker, not kSingleHint.
        f.context.pastedAddresses = "http://a/item.htm?id=1\r\nhttp://a/item.htm?id=2";
        f.window->ChooseCommand(2);
        f.window->ChooseCommand(1);
        QCOMPARE(f.window->addressBox()->text(), kMarker);
    }

    // A press empties the box only when it holds one of the three hints.
    void clickEmptiesOnlyHints_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("afterPress");
        QTest::newRow("single hint") << kSingleHint << QString();
        QTest::newRow("list hint") << kListHint << QString();
        QTest::newRow("shop hint") << kShopHint << QString();
        QTest::newRow("marker stays") << kMarker << kMarker;
        QTest::newRow("typed text stays")
            << QStringLiteral("http://x/item.htm?id=5") << QStringLiteral("http://x/item.htm?id=5");
    }

    void clickEmptiesOnlyHints() {
        QFETCH(QString, text);
        QFETCH(QString, afterPress);
        WindowFixture f;
        f.window->show();
        QVERIFY(QTest::qWaitForWindowExposed(f.window.get()));
        QLineEdit* box = f.window->addressBox();
        box->setText(text);
        // The text is compared after the press but before the release, so the emptying is seen
        // apart from the selection that follows.
        QTest::mousePress(box, Qt::LeftButton, {}, QPoint(5, box->height() / 2));
        QCOMPARE(box->text(), afterPress);
        QTest::mouseRelease(box, Qt::LeftButton, {}, QPoint(5, box->height() / 2));
        // Releasing the button selects the whole text.
        QCOMPARE(box->selectedText(), afterPress);
    }

    // Pasted addresses change the restored text only in single mode. Shop restores its own hint
    // whether addresses were pasted or not.
    void focusLostRestoresTheModesHint_data() {
        QTest::addColumn<int>("command");
        QTest::addColumn<bool>("pasted");
        QTest::addColumn<QString>("restored");
        QTest::newRow("single") << 1 << false << kSingleHint;
        QTest::newRow("single with pasted addresses") << 1 << true << kMarker;
        QTest::newRow("list") << 2 << false << kListHint;
        QTest::newRow("shop") << 3 << true << kShopHint;
    }

    void focusLostRestoresTheModesHint() {
        QFETCH(int, command);
        QFETCH(bool, pasted);
        QFETCH(QString, restored);
        WindowFixture f;
        f.window->ChooseCommand(command);
        // The addresses are set after the mode is chosen, so only the focus-out path can bring the
        // marker back.
        if (pasted)
            f.context.pastedAddresses = "http://a/item.htm?id=1";
        f.window->addressBox()->clear();
        FocusOut(f.window->addressBox());
        QCOMPARE(f.window->addressBox()->text(), restored);

        f.window->addressBox()->setText(QStringLiteral("typed"));
        FocusOut(f.window->addressBox());
        QCOMPARE(f.window->addressBox()->text(), QStringLiteral("typed"));
    }

    void multiAddressWindowSavesCleanLines() {
        WindowFixture f;
        // This host is what the instruction's example address shows.
        f.context.endpoints.TaobaoItemHost = "item.example.test";
        f.window->ChooseCommand(3);
        f.window->show();
        QVERIFY(QTest::qWaitForWindowExposed(f.window.get()));
        QTest::mouseDClick(f.window->addressBox(), Qt::LeftButton);
        tallowin::MultiAddressWindow* dialog = f.window->multiAddressWindow();
        QVERIFY(dialog != nullptr);
        QCOMPARE(dialog->windowTitle(), QStringLiteral("请按照提示输入"));
        const QString instruction = dialog->findChild<QLabel*>(QStringLiteral("instructionLabel"))->text();
        QCOMPARE(instruction, QStringLiteral("请输入宝贝连接,每行一个，必须要加http://\n"
                                             "如：http://item.example.test/item.htm?id=87654321"));

        dialog->editBox()->setPlainText(
            QStringLiteral("http://a/item.htm?id=1\n\n\nhttp://a/item.htm?id=2\n\n"
                           "http://a/item.htm?id=3"));
        // The counter counts blank lines too: three addresses with two blank lines after the first
        // and one after the second make 6.
        QCOMPARE(dialog->counterLabel()->text(), QStringLiteral("当前共：[6]行"));
        dialog->saveButton()->click();
        // Saving drops the blank lines and joins the three addresses with CRLF.
        QCOMPARE(f.context.pastedAddresses,
                 std::string("http://a/item.htm?id=1\r\nhttp://a/item.htm?id=2\r\nhttp://a/item.htm?id=3"));
        // Entered in shop mode, the box shows the marker all the same.
        QCOMPARE(f.window->addressBox()->text(), kMarker);
        // QTRY_VERIFY polls because the window is gone only some time after the save.
        QTRY_VERIFY(f.window->multiAddressWindow() == nullptr);

        // Reopened, the window holds the earlier entries for correction.
        dialog = f.window->OpenMultiAddressWindow();
        // The stored addresses come back one per line with plain LF, so the counter now reads 3.
        QCOMPARE(dialog->editBox()->toPlainText(),
                 QStringLiteral("http://a/item.htm?id=1\nhttp://a/item.htm?id=2\nhttp://a/item.htm?id=3"));
        QCOMPARE(dialog->counterLabel()->text(), QStringLiteral("当前共：[3]行"));
        dialog->cancelButton()->click();
        QCOMPARE(f.context.pastedAddresses,
                 std::string("http://a/item.htm?id=1\r\nhttp://a/item.htm?id=2\r\nhttp://a/item.htm?id=3"));
    }

    // Saving an emptied window clears the pasted addresses, and the box keeps the typed address
    // rather than showing a hint.
    void savingAnEmptyBoxEmptiesPastedAddressesAndKeepsTheBox() {
        WindowFixture f;
        f.context.pastedAddresses = "http://a/item.htm?id=1";
        f.window->addressBox()->setText(QStringLiteral("http://typed/item.htm?id=9"));
        tallowin::MultiAddressWindow* dialog = f.window->OpenMultiAddressWindow();
        dialog->editBox()->clear();
        dialog->saveButton()->click();
        QCOMPARE(f.context.pastedAddresses, std::string());
        QCOMPARE(f.window->addressBox()->text(), QStringLiteral("http://typed/item.htm?id=9"));
    }
};

QTEST_MAIN(EntryModeTest)
#include "entry_mode_test.moc"
