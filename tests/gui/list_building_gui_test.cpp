// "添加到列表" in the window: a shop pasted in shop mode, its page range answered, the rows and the count shown;
// the controls while the command runs; the stop.

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <optional>

#include "app/address_box.h"
#include "app/item_list_view.h"
#include "app/list_builder.h"
#include "app/page_range_window.h"
#include "gui_support.h"
#include "library/copied_library.h"
#include "listing_routes.h"
#include "market.h"
#include "run/library_run.h"

using gui_testing::WindowFixture;

namespace {

// A window with a list builder, pointed at a sample market whose shop has `pages` listing pages.
struct BuilderFixture {
    // The order of steps matters: latency is set before Start so every response is delayed, the CA
    // variable is set only once the started market can name its CA file, and the context's
    // endpoints are filled before the builder is made from that context. ChooseCommand and the
    // base address come last, so the shop is ready before any test clicks.
    explicit BuilderFixture(int pages, int latencyMs = 0) {
        market.State().latencyMs = latencyMs;
        started = market.Start();
        ca.emplace("TALLOWIN_CA_FILE", market.CaFile());
        market::SetListingShop(market.State(), {pages, 2, false, 0, 0});
        f.context.endpoints = market.Endpoints();
        builder = std::make_unique<tallowin::ListBuilder>(*f.window, f.context);
        f.window->show();
        f.window->ChooseCommand(3);  // "店铺采集"
        f.window->addressBox()->SetText(market.HttpsBaseUrl() + "/index.htm");
    }

    // Members are built in declaration order and destroyed in reverse, so the builder and the
    // window go away before the environment variable and the market that serves them.
    market::SampleMarket market;
    // Held in an optional so the variable can be set in the constructor body once the market's CA
    // file path is known; as a member it lives as long as the fixture.
    std::optional<testing_support::ScopedEnv> ca;
    // Start's result is kept rather than checked here, so each test fails through its own QVERIFY.
    bool started = false;
    WindowFixture f;
    std::unique_ptr<tallowin::ListBuilder> builder;
};

}  // namespace

class ListBuildingTest final : public QObject {
    Q_OBJECT

private slots:
    // Runs once before the first test function, so every window built by these tests sees
    // TALLOWIN_WEB_PANELS set to 0.
    void initTestCase() { qputenv("TALLOWIN_WEB_PANELS", "0"); }

    // A 40-page shop, answered with pages 3 to 5 after two rejected answers, gives the six rows
    // and log lines checked below.
    void shopWithPageRangeFillsTheList() {
        BuilderFixture b(40);
        QVERIFY(b.started);
        tallowin::MainWindow& window = *b.f.window;
        QSignalSpy finished(b.builder.get(), &tallowin::ListBuilder::finished);

        // Checked right after click() with no waiting, so the add, start and stop buttons must
        // change state inside the click itself.
        window.addToListButton()->click();
        QVERIFY(!window.addToListButton()->isEnabled());
        QVERIFY(!window.startRunButton()->isEnabled());
        QVERIFY(b.builder->stopAddingButton()->isEnabled());

        // Polled because the range window appears only after the shop's page count has come back
        // from the market.
        QTRY_VERIFY_WITH_TIMEOUT(b.builder->pageRangeWindow() != nullptr, 20000);
        tallowin::PageRangeWindow* range = b.builder->pageRangeWindow();
        QCOMPARE(range->windowTitle(), QStringLiteral("待列出宝贝数量太多！"));
        QVERIFY(range->isVisible());
        QVERIFY(range->isModal());

        // Its close button does nothing.
        range->close();
        // Still shown after close(), so with the window modal, a range the window accepts is the
        // only way on.
        QVERIFY(range->isVisible());

        range->firstPageBox()->setText(QStringLiteral("40"));
        range->lastPageBox()->setText(QStringLiteral("40"));
        // 40 to 40 is turned down with the input-error message, not the range message that the
        // next answer gets.
        range->okButton()->click();
        QVERIFY(range->messageLabel()->isVisible());
        QCOMPARE(range->messageLabel()->text(), QStringLiteral("起始页或结束页输入有误！请修改！"));

        range->firstPageBox()->setText(QStringLiteral("1"));
        range->lastPageBox()->setText(QStringLiteral("37"));
        // 1 to 37 spans 37 pages, more than the 35 named in the message, so it is refused and the
        // window stays.
        range->okButton()->click();
        QCOMPARE(range->messageLabel()->text(), QStringLiteral("超始页大于结束页或间隔大于35页！请修改！"));
        QVERIFY(range->isVisible());

        range->firstPageBox()->setText(QStringLiteral("3"));
        range->lastPageBox()->setText(QStringLiteral("5"));
        range->okButton()->click();
        // Either outcome counts as dismissed: the builder may drop its pointer or only hide the
        // window.
        QTRY_VERIFY(b.builder->pageRangeWindow() == nullptr || !b.builder->pageRangeWindow()->isVisible());

        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 30000);
        // Pages 3, 4 and 5 are the only ones read, and they give six rows, matched by the count
        // label.
        QCOMPARE(window.itemList()->RowCount(), 6);
        QCOMPARE(window.itemCountLabel()->text(), QStringLiteral("6"));
        const tallowin::ItemRow first = window.itemList()->Rows().front();
        // The first row is item 0 of page 3, so the list starts at the chosen first page, not at
        // page 1.
        QCOMPARE(QString::fromStdString(first.id), QString::number(market::ShopItemId(3, 0)));
        // The row's address is an http item.htm link on the market's host and port, though the
        // address box held the HTTPS base URL.
        QCOMPARE(QString::fromStdString(first.address),
                 QStringLiteral("http://%1/item.htm?id=%2")
                     .arg(QString::fromStdString(b.market.HostPort()), QString::fromStdString(first.id)));

        const QString log = gui_testing::LogBoxText(window);
        QVERIFY(log.contains(QStringLiteral("  正在分析地址……\n")));
        // The whole shop's page count is logged before the range is asked for, while the reading
        // lines count against the chosen range.
        QVERIFY(log.contains(QStringLiteral("  宝贝页码从第 1 页到第  40  页下载，总页码数是 40 页！\n")));
        QVERIFY(log.contains(QStringLiteral("  线程：1  正在读取宝贝列表 第：  3 /5 页\n")));
        QVERIFY(log.endsWith(QStringLiteral("  宝贝列表完成 【共提取了：  6  个宝贝】（本次加入列表 6 个）\n")));
        // Page 3 is logged before page 4, so pages are read in rising order.
        QVERIFY(log.indexOf(QStringLiteral("第：  3 /5")) < log.indexOf(QStringLiteral("第：  4 /5")));

        // Once finished has fired, the add and start buttons are enabled again and stop is not.
        QVERIFY(window.addToListButton()->isEnabled());
        QVERIFY(window.startRunButton()->isEnabled());
        QVERIFY(!b.builder->stopAddingButton()->isEnabled());
    }

    // One shop item is recorded in the library before the crawl, so exactly one listed row counts
    // as copied and the rest as new.
    void rowsNewToTheLibraryAreCounted() {
        BuilderFixture b(2);
        QVERIFY(b.started);
        auto library = tallowin::CopiedLibrary::Open(tallowin::CopiedLibrary::DefaultPath(b.f.home.str()), nullptr);
        tallowin::LibraryItem copied;
        copied.itemNumber = std::to_string(market::ShopItemId(1, 0));
        copied.packagePath = "/p/old.csv";
        copied.copiedAt = 1760000000;
        library->RecordCopy(copied);
        library->Flush();
        // The library goes both into the context the builder was made from and into the list view
        // that marks copied rows.
        b.f.context.library = library;
        b.f.window->itemList()->SetLibrary(library);
        QSignalSpy finished(b.builder.get(), &tallowin::ListBuilder::finished);
        b.f.window->addToListButton()->click();
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 30000);
        const int rows = b.f.window->itemList()->RowCount();
        // More than one row ensures that at least one row is new beside the copied one.
        QVERIFY(rows > 1);
        // Only row 0 is marked, the item recorded above, ShopItemId(1, 0), which is the first item
        // on page 1.
        QCOMPARE(b.f.window->itemList()->CopiedRows(), std::vector<int>{0});
        // The expected line comes from NewRowsMessage itself with rows - 1 new out of rows,
        // trimmed so its leading spaces and line end do not matter.
        const QString line = QString::fromStdString(tallowin::NewRowsMessage(rows - 1, rows)).trimmed();
        QVERIFY2(gui_testing::LogBoxText(*b.f.window).contains(line), qPrintable(line));
        b.f.context.library.reset();
    }

    void stopEndsTheCrawlAndSaysWhere() {
        // With 150 ms on each response, a 20-page crawl is still running when two rows have
        // arrived and stop is pressed.
        BuilderFixture b(20, 150);
        QVERIFY(b.started);
        tallowin::MainWindow& window = *b.f.window;
        QSignalSpy finished(b.builder.get(), &tallowin::ListBuilder::finished);
        window.addToListButton()->click();
        QTRY_VERIFY_WITH_TIMEOUT(window.itemList()->RowCount() >= 2, 20000);
        b.builder->stopAddingButton()->click();
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 20000);
        QVERIFY(window.itemList()->RowCount() < 40);
        // The count label must match the rows that stayed after the stop, not a count taken before
        // it.
        QCOMPARE(window.itemCountLabel()->text(), QString::number(window.itemList()->RowCount()));
        // Only the start of the line is checked, because the last page read before the stop
        // depends on timing.
        QVERIFY(gui_testing::LogBoxText(window).contains(QStringLiteral("  已停止读取宝贝列表：读完第 1 至 ")));
        QVERIFY(window.addToListButton()->isEnabled());
    }

    void singleItemsTwiceAppendTwice() {
        BuilderFixture b(1);
        QVERIFY(b.started);
        tallowin::MainWindow& window = *b.f.window;
        window.ChooseCommand(1);  // "单个采集"
        // The addresses come from the context's pasted text, two links joined by CRLF, while the
        // box shows only a notice that several lines were pasted.
        b.f.context.pastedAddresses = b.market.BaseUrl() + "/item.htm?id=" + std::to_string(market::kTaobaoItemId) +
                                      "\r\n" + b.market.BaseUrl() + market::kShortLinkPath;
        window.addressBox()->SetText("已粘贴多行地址");
        QSignalSpy finished(b.builder.get(), &tallowin::ListBuilder::finished);
        for (int press = 1; press <= 2; ++press) {
            window.addToListButton()->click();
            // Each wait is for the running press count, so the second press starts only after the
            // first has finished.
            QTRY_COMPARE_WITH_TIMEOUT(finished.count(), press, 20000);
        }
        // Both presses add the same two items, so the list holds four, and the second run's log
        // says both were already listed.
        QCOMPARE(window.itemCountLabel()->text(), QStringLiteral("4"));
        QVERIFY(gui_testing::LogBoxText(window).endsWith(QStringLiteral(
            "  宝贝列表完成 【共提取了：  4  个宝贝】（本次加入列表 2 个，其中 2 个列表中原来已有）\n")));
    }

    void aBareItemNumberInTheAddressBoxBecomesARow() {
        BuilderFixture b(1);
        QVERIFY(b.started);
        tallowin::MainWindow& window = *b.f.window;
        window.ChooseCommand(1);  // "单个采集"
        const QString number = QString::number(market::kTmallItemId);
        // Typed or pasted into the box, as the failed items' "复制宝贝ID" leaves it.
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        window.addressBox()->clear();
        // The spaces around the number check that it is trimmed before it becomes a row.
        QTest::keyClicks(window.addressBox(), QLatin1Char(' ') + number + QLatin1Char(' '));
        QSignalSpy finished(b.builder.get(), &tallowin::ListBuilder::finished);
        QTest::mouseClick(window.addToListButton(), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 20000);
        // The keyboard is back in the address box, its text selected: the next paste replaces the address, never
        // the save path.
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(window.addressBox()));
        const QString savePath = window.savePathBox()->text();
        // Typing into the focused widget after the run replaces the whole address, which shows its
        // text was selected, and leaves the save path as it was.
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("520000000202"));
        QCOMPARE(window.addressBox()->text(), QStringLiteral("520000000202"));
        QCOMPARE(window.savePathBox()->text(), savePath);
        QCOMPARE(window.itemList()->RowCount(), 1);
        const tallowin::ItemRow row = window.itemList()->Rows().front();
        QCOMPARE(QString::fromStdString(row.id), number);
        QCOMPARE(QString::fromStdString(row.address),
                 QStringLiteral("http://%1/item.htm?id=%2").arg(QString::fromStdString(b.market.HostPort()), number));
        // A non-empty title shows that the item's page was read, not only its number taken.
        QVERIFY(!row.title.empty());
        QVERIFY(!gui_testing::LogBoxText(window).contains(QStringLiteral("不正确")));
    }
};

QTEST_MAIN(ListBuildingTest)
#include "list_building_gui_test.moc"
