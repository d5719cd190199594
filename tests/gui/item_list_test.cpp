// The item list: its model, the commands of its buttons and pop-up menu, and the run's enabled states.

#include <QClipboard>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QUrl>
#include <filesystem>

#include "app/item_list_commands.h"
#include "app/item_list_view.h"
#include "gui_support.h"
#include "web/codepage.h"

using gui_testing::Q;
using gui_testing::WindowFixture;
using tallowin::ItemRow;
using testing_support::ReadFileBytes;
using testing_support::WriteFileBytes;

namespace {

// Stands in for the system's browser.
class UrlRecorder final : public QObject {
    Q_OBJECT

public slots:
    // Each call is kept in order, so a test can compare the exact list of addresses the window
    // asked to open.
    void Open(const QUrl& url) { urls << url; }

public:
    QList<QUrl> urls;
};

// Three rows with ids 1001 to 1003; the first has an empty price, which the export test expects as
// an empty field between separators.
std::vector<ItemRow> SampleRows() {
    return {
        {"连衣裙 夏季新款", "", "http://item.example.test/item.htm?id=1001", "1001"},
        {"男士衬衫", "89.00", "http://item.example.test/item.htm?id=1002", "1002"},
        {"保温杯", "35.5", "http://item.example.test/item.htm?id=1003", "1003"},
    };
}

// Titles in list order, for comparing what stays after deletes and imports.
QStringList Titles(const tallowin::ItemListView& list) {
    QStringList titles;
    for (const ItemRow& row : list.Rows())
        titles << QString::fromStdString(row.title);
    return titles;
}

}  // namespace

class ItemListTest final : public QObject {
    Q_OBJECT

private slots:
    // QTest runs initTestCase once before the test functions, so every window built below sees
    // this variable set to "0".
    void initTestCase() { qputenv("TALLOWIN_WEB_PANELS", "0"); }

    // The count label follows each change to the model: 0 at start, 1 after one AppendRow, 3 after
    // AppendRows of two more, and 0 again after the clear button.
    void columnsAndCountLabel() {
        WindowFixture f;
        tallowin::ItemListView* list = f.window->itemList();
        QCOMPARE(list->model()->columnCount(), 5);
        const QStringList headings{"名称", "价格", "宝贝地址", "ID", "已采集"};
        const int widths[] = {500, 100, 50, 100, 80};
        for (int column = 0; column < 5; ++column) {
            QCOMPARE(list->model()->headerData(column, Qt::Horizontal).toString(), headings[column]);
            QCOMPARE(list->columnWidth(column), widths[column]);
        }
        QCOMPARE(list->selectionMode(), QAbstractItemView::ExtendedSelection);
        QCOMPARE(f.window->itemCountLabel()->text(), QStringLiteral("0"));
        list->AppendRow(SampleRows()[0]);
        QCOMPARE(f.window->itemCountLabel()->text(), QStringLiteral("1"));
        list->AppendRows({SampleRows()[1], SampleRows()[2]});
        QCOMPARE(f.window->itemCountLabel()->text(), QStringLiteral("3"));
        // Row 1 is the second sample row: column 1 holds its price and column 3 its id, as in the
        // column headings.
        QCOMPARE(list->model()->index(1, 1).data().toString(), QStringLiteral("89.00"));
        QCOMPARE(list->model()->index(1, 3).data().toString(), QStringLiteral("1002"));
        f.window->clearButton()->click();
        QCOMPARE(list->RowCount(), 0);
        QCOMPARE(f.window->itemCountLabel()->text(), QStringLiteral("0"));
    }

    // Three rows share one title, so the test shows that deletion goes by row index and not by
    // title.
    void deletesExactlyTheSelectedRowsEvenWithEqualTitles() {
        WindowFixture f;
        tallowin::ItemListView* list = f.window->itemList();
        list->AppendRows({{"同名宝贝", "", "http://a/1", "1"},
                          {"其他", "", "http://a/2", "2"},
                          {"同名宝贝", "", "http://a/3", "3"},
                          {"同名宝贝", "", "http://a/4", "4"},
                          {"最后", "", "http://a/5", "5"}});
        // SelectRow adds to the selection, as the workers mark written rows one by one.
        list->SelectRow(3);
        list->SelectRow(0);
        // Row 99 does not exist; the result {0, 3} shows that it is ignored and that SelectedRows
        // comes back in ascending order, whatever order the rows were selected in.
        list->SelectRow(99);
        QCOMPARE(list->SelectedRows(), (std::vector<int>{0, 3}));
        f.window->deleteButton()->click();
        std::vector<std::string> ids;
        for (const ItemRow& row : list->Rows())
            ids.push_back(row.id);
        // Rows 0 and 3 held ids 1 and 4; row 2, with the same title as both, stays.
        QCOMPARE(ids, (std::vector<std::string>{"2", "3", "5"}));
        QCOMPARE(f.window->itemCountLabel()->text(), QStringLiteral("3"));

        // Neighbouring rows go together as well.
        list->SelectRow(1);
        list->SelectRow(2);
        list->DeleteSelectedRows();
        QCOMPARE(Titles(*list), QStringList{"其他"});
    }

    void exportThenImportGivesTheSameRows() {
        WindowFixture f;
        tallowin::ItemListView* list = f.window->itemList();
        list->AppendRows(SampleRows());
        const std::string path = f.home.str() + "/列表.txt";
        f.dialogs.saveAnswers.push_back(QString::fromStdString(path));
        f.window->exportButton()->click();
        QCOMPARE(f.dialogs.fileFilters, QStringList{"宝贝列表文件(*.txt)"});
        QCOMPARE(f.dialogs.suffixes, QStringList{"txt"});
        QCOMPARE(f.dialogs.LastText(), QStringLiteral("宝贝列表已经成功导出！"));
        QCOMPARE(f.dialogs.LastTitle(), QString());
        // Each exported line is title||id||price||address in that order, lines joined by CRLF with
        // none after the last, and the file is GBK; the first row's empty price gives four bars in
        // a row.
        const std::string expected = tallowin::Utf8ToGbk(
            "连衣裙 夏季新款||1001||||http://item.example.test/item.htm?id=1001\r\n"
            "男士衬衫||1002||89.00||http://item.example.test/item.htm?id=1002\r\n"
            "保温杯||1003||35.5||http://item.example.test/item.htm?id=1003");
        QCOMPARE(ReadFileBytes(path), expected);

        // Import replaces the list instead of adding to it: this row is gone afterwards and the
        // count is 3.
        list->Clear();
        list->AppendRow({"导入前的行", "", "http://a/9", "9"});
        f.dialogs.openAnswers.push_back(QString::fromStdString(path));
        f.window->importButton()->click();
        QCOMPARE(f.dialogs.LastText(), QStringLiteral("已经成功导入宝贝列表！"));
        QCOMPARE(f.dialogs.LastTitle(), QStringLiteral("温馨提示："));
        QCOMPARE(list->RowCount(), 3);
        for (std::size_t i = 0; i < 3; ++i) {
            QCOMPARE(list->Rows()[i].title, SampleRows()[i].title);
            QCOMPARE(list->Rows()[i].price, SampleRows()[i].price);
            QCOMPARE(list->Rows()[i].address, SampleRows()[i].address);
            QCOMPARE(list->Rows()[i].id, SampleRows()[i].id);
        }
        QCOMPARE(f.window->itemCountLabel()->text(), QStringLiteral("3"));
    }

    void importSkipsLinesThatAreNotFourParts() {
        WindowFixture f;
        const std::string path = f.home.str() + "/hand.txt";
        // Four lines: a good one, one that splits into six parts, an empty one and a good one with
        // an empty price.
        QVERIFY(WriteFileBytes(path, tallowin::Utf8ToGbk("好||11||1.00||http://a/11\r\n"
                                                         "标题||带||分隔||12||2.00||http://a/12\r\n"
                                                         "\r\n"
                                                         "末行||13||||http://a/13")));
        f.dialogs.openAnswers.push_back(QString::fromStdString(path));
        f.window->listCommands()->ImportList();
        // Two rows come in; the log counts only the six-part line as skipped, so the empty line is
        // not counted.
        QCOMPARE(Titles(*f.window->itemList()), (QStringList{"好", "末行"}));
        QCOMPARE(f.window->itemCountLabel()->text(), QStringLiteral("2"));
        QCOMPARE(f.dialogs.LastText(), QStringLiteral("已经成功导入宝贝列表！"));
        const QString log = f.window->logBox()->toPlainText();
        QVERIFY2(log.contains(QStringLiteral("列表文件中有 1 行不是用“||”分开的四段，已跳过")), qPrintable(log));
    }

    // Both cases leave the three rows alone: an empty file, and a file whose lines split into
    // three parts or one.
    void importOfAFileWithoutRowsKeepsTheList_data() {
        QTest::addColumn<QString>("text");
        QTest::newRow("empty") << QString();
        QTest::newRow("no line of four parts") << QStringLiteral("标题||1||http://a/1\r\n不是列表");
    }

    void importOfAFileWithoutRowsKeepsTheList() {
        QFETCH(QString, text);
        WindowFixture f;
        f.window->itemList()->AppendRows(SampleRows());
        const std::string path = f.home.str() + "/other.txt";
        QVERIFY(WriteFileBytes(path, tallowin::Utf8ToGbk(text.toStdString())));
        f.dialogs.openAnswers.push_back(QString::fromStdString(path));
        f.window->listCommands()->ImportList();
        QCOMPARE(f.window->itemList()->RowCount(), 3);
        QCOMPARE(f.window->itemCountLabel()->text(), QStringLiteral("3"));
        QVERIFY2(f.dialogs.LastText().startsWith(QStringLiteral("文件中没有宝贝列表行，列表没有改变")),
                 qPrintable(f.dialogs.LastText()));
    }

    void cancelledOrFailedDialogsLeaveTheListAlone() {
        WindowFixture f;
        tallowin::ItemListView* list = f.window->itemList();

        // An empty list is not exported: no dialog at all.
        f.window->exportButton()->click();
        // With an empty list, export returns before asking for a path, so no filter is recorded.
        QVERIFY(f.dialogs.fileFilters.isEmpty());

        list->AppendRows(SampleRows());
        // An empty save answer acts as a cancelled dialog: no file, no message.
        f.dialogs.saveAnswers.push_back(QString());
        f.window->exportButton()->click();
        QVERIFY(f.dialogs.messages.empty());

        // A cancelled open keeps the rows and shows nothing either.
        f.dialogs.openAnswers.push_back(QString());
        f.window->importButton()->click();
        QCOMPARE(list->RowCount(), 3);
        QVERIFY(f.dialogs.messages.empty());

        // A path that does not exist ends in a failure message, with the rows untouched.
        f.dialogs.openAnswers.push_back(QString::fromStdString(f.home.str() + "/missing.txt"));
        f.window->importButton()->click();
        QCOMPARE(list->RowCount(), 3);
        QVERIFY(f.dialogs.LastText().startsWith(QStringLiteral("宝贝列表导入失败")));

        // Writing into a folder that does not exist fails the same way for export.
        f.dialogs.saveAnswers.push_back(QString::fromStdString(f.home.str() + "/no-such-folder/list.txt"));
        f.window->exportButton()->click();
        QVERIFY(f.dialogs.LastText().startsWith(QStringLiteral("宝贝列表导出失败")));
    }

    void copyTitleAndAddressOfTheCurrentRow() {
        WindowFixture f;
        tallowin::ItemListView* list = f.window->itemList();
        list->AppendRows(SampleRows());
        f.window->listCommands()->CopyTitle();  // nothing selected: nothing copied, nothing breaks
        // The copy commands read the current index, here row 2, so both the title and the address
        // come from the third sample row.
        list->setCurrentIndex(list->model()->index(2, 0));
        f.window->listCommands()->CopyTitle();
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("保温杯"));
        f.window->listCommands()->CopyAddress();
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("http://item.example.test/item.htm?id=1003"));
    }

    void browserOpensOnlyWebAddresses_data() {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("opened");  // empty: refused
        // An address with no scheme, or one starting with //, gets http; spaces around it are
        // dropped and an upper-case scheme comes back lower-case; file, javascript and empty
        // addresses are refused.
        QTest::newRow("own row without scheme") << QStringLiteral("item.example.test/item.htm?id=1")
                                                << QStringLiteral("http://item.example.test/item.htm?id=1");
        QTest::newRow("host with port") << QStringLiteral("127.0.0.1:8123/item.htm?id=7")
                                        << QStringLiteral("http://127.0.0.1:8123/item.htm?id=7");
        QTest::newRow("scheme-relative") << QStringLiteral("//detail.example.test/item.htm?id=2")
                                         << QStringLiteral("http://detail.example.test/item.htm?id=2");
        QTest::newRow("http") << QStringLiteral(" http://a.example/x ") << QStringLiteral("http://a.example/x");
        QTest::newRow("https upper case")
            << QStringLiteral("HTTPS://a.example/x") << QStringLiteral("https://a.example/x");
        QTest::newRow("local file") << QStringLiteral("file:///etc/passwd") << QString();
        QTest::newRow("script") << QStringLiteral("javascript:alert(1)") << QString();
        QTest::newRow("empty") << QString() << QString();
    }

    void browserOpensOnlyWebAddresses() {
        QFETCH(QString, address);
        QFETCH(QString, opened);
        UrlRecorder recorder;
        // The handlers hold a pointer to the local recorder, so they are removed right after the
        // call, before the recorder is destroyed.
        QDesktopServices::setUrlHandler(QStringLiteral("http"), &recorder, "Open");
        QDesktopServices::setUrlHandler(QStringLiteral("https"), &recorder, "Open");
        WindowFixture f;
        tallowin::ItemListView* list = f.window->itemList();
        list->AppendRow({"宝贝", "", address.toStdString(), "1"});
        list->SelectRow(0);
        f.window->listCommands()->OpenInBrowser();
        QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
        QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
        // A refused address opens nothing and shows a message; an accepted one opens exactly one
        // URL and shows none.
        if (opened.isEmpty()) {
            QVERIFY(recorder.urls.isEmpty());
            QVERIFY(f.dialogs.LastText().startsWith(QStringLiteral("宝贝地址不是网页地址")));
        } else {
            QCOMPARE(recorder.urls, QList<QUrl>{QUrl(opened)});
            QVERIFY(f.dialogs.messages.empty());
        }
    }

    void spreadsheetIsWrittenToTheRunDirectory() {
        WindowFixture f;
        f.window->itemList()->AppendRows(SampleRows());
        // No program to open it with: the workbook is still written and the user is told why nothing opened.
        testing_support::TempDir emptyPath;
        // PATH points at an empty folder, so no program can be found to open the workbook.
        testing_support::ScopedEnv path("PATH", emptyPath.str());
        f.window->listCommands()->OpenInSpreadsheet();
        const std::filesystem::path workbook = f.home.path() / "temp.xlsx";
        QVERIFY(std::filesystem::exists(workbook));
        // An xlsx workbook is a zip archive, whose bytes begin with "PK".
        QCOMPARE(ReadFileBytes(workbook).substr(0, 2), std::string("PK"));
        // The opener's failure comes back from its thread.
        QTRY_VERIFY(f.dialogs.LastText().contains(QString::fromStdString(workbook.string())));
    }

    void listMenuOrder() {
        WindowFixture f;
        QStringList texts;
        for (QAction* action : f.window->listMenu()->actions()) {
            // Separators are written as "-", so the expected list shows where they fall, including
            // the one that ends the menu.
            texts << (action->isSeparator() ? QStringLiteral("-") : action->text());
        }
        QCOMPARE(texts, (QStringList{"导出宝贝列表", "用IE打开宝贝链接", "用EXCEL打开宝贝列表", "-", "复制宝贝地址",
                                     "复制宝贝名称", "删除选中宝贝", "只保留新宝贝", "-"}));
        QCOMPARE(f.window->listMenu()->title(), QStringLiteral("列表菜单"));
    }

    void runControls_data() {
        QTest::addColumn<bool>("running");
        QTest::newRow("running") << true;
        QTest::newRow("idle") << false;
    }

    void runControls() {
        QFETCH(bool, running);
        WindowFixture f;
        f.window->SetRunControls(running);
        // Checked for both rows of the data: these widgets are enabled only when idle, pause and
        // stop only while running, and export in both states.
        for (QWidget* idleOnly :
             std::initializer_list<QWidget*>{f.window->startRunButton(), f.window->addToListButton(),
                                             f.window->importButton(), f.window->changePathButton(),
                                             f.window->itemList(), f.window->deleteButton(), f.window->clearButton()}) {
            QCOMPARE(idleOnly->isEnabled(), !running);
        }
        QCOMPARE(f.window->pauseButton()->isEnabled(), running);
        QCOMPARE(f.window->stopButton()->isEnabled(), running);
        QVERIFY(f.window->exportButton()->isEnabled());
    }
};

QTEST_MAIN(ItemListTest)
#include "item_list_test.moc"
