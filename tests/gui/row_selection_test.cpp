// A run selects its written rows one at a time: the selection holds exactly those rows however many there are,
// and neighbouring rows are kept as one range so each selection stays quick on a long list.

#include <QItemSelectionModel>
#include <QTest>
#include <set>

#include "app/item_list_view.h"
#include "gui_support.h"

using gui_testing::WindowFixture;

class RowSelectionTest final : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { qputenv("TALLOWIN_WEB_PANELS", "0"); }

    void manyRowsSelectedOneByOneStayExactlyThoseRows_data() {
        QTest::addColumn<int>("step");
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("ranges");  // at most, at the end
        QTest::newRow("every row, in order") << 1 << 0 << 33;
        QTest::newRow("every other row") << 2 << 1 << 250;
        QTest::newRow("every row, out of order") << 7 << 3 << 33;  // 7 and 500 share no factor: all rows in time
    }

    void manyRowsSelectedOneByOneStayExactlyThoseRows() {
        QFETCH(int, step);
        QFETCH(int, start);
        QFETCH(int, ranges);
        constexpr int kRows = 500;
        WindowFixture f;
        tallowin::ItemListView* list = f.window->itemList();
        std::vector<tallowin::ItemRow> rows;
        for (int i = 0; i < kRows; ++i)
            rows.push_back({"宝贝" + std::to_string(i), "", "http://a/" + std::to_string(i), std::to_string(i)});
        list->AppendRows(rows);
        std::set<int> expected;
        for (int i = 0; i < kRows; ++i) {
            const int row = (start + i * step) % kRows;
            if (expected.count(row) != 0)
                break;
            list->SelectRow(row);
            expected.insert(row);
            QCOMPARE(list->SelectedRows(), std::vector<int>(expected.begin(), expected.end()));
        }
        QVERIFY(list->selectionModel()->selection().size() <= ranges);
        list->DeleteSelectedRows();
        QCOMPARE(list->RowCount(), kRows - static_cast<int>(expected.size()));
        for (const tallowin::ItemRow& row : list->Rows())
            QCOMPARE(expected.count(std::stoi(row.id)), std::size_t{0});
    }
};

QTEST_MAIN(RowSelectionTest)
#include "row_selection_test.moc"
