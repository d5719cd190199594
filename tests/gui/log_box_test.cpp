// The log box under a flood of lines: lines reach it in batches, in the order AppendLog received them, with
// nothing dropped and the text unchanged; it keeps at most kLogBoxLineLimit lines, the oldest leaving first.

#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QTest>
#include <QTextDocument>
#include <mutex>
#include <thread>

#include "gui_support.h"

using gui_testing::WindowFixture;

namespace {

// Ends in CRLF as the program writes its lines; the box shows only '\n', which BoxLines splits on.
std::string Numbered(int number) {
    return "line " + std::to_string(number) + "\r\n";
}

// The text ends with '\n', so the last piece of the split is empty and is dropped to count real
// lines.
QStringList BoxLines(tallowin::MainWindow& window) {
    QStringList lines = window.logBox()->toPlainText().split(QLatin1Char('\n'));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

}  // namespace

class LogBoxTest final : public QObject {
    Q_OBJECT

private slots:
    // 4 threads of 800 lines plus one from the window's thread: line i of the box must read "line
    // i".
    void linesArriveInTheOrderOfTheCalls() {
        WindowFixture f;
        constexpr int kThreads = 4;
        constexpr int kLines = 800;
        // The total stays under the limit so no line is trimmed and every number can be checked.
        static_assert(kThreads * kLines + 1 < tallowin::kLogBoxLineLimit);
        // The lock makes the order of the calls known: each line carries its place in it.
        std::mutex order;
        int next = 0;
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&] {
                for (int i = 0; i < kLines; ++i) {
                    std::lock_guard lock(order);
                    // Numbering and AppendLog run under one lock, so the numbers' order is the
                    // order of the calls.
                    f.window->AppendLog(Numbered(next++));
                }
            });
        }
        {
            std::lock_guard lock(order);
            f.window->AppendLog(Numbered(next++));  // the window's own thread, somewhere among them
        }
        for (std::thread& thread : threads)
            thread.join();
        // Polled because lines from other threads reach the box only when the window's event loop
        // runs a batch.
        QTRY_COMPARE(BoxLines(*f.window).size(), kThreads * kLines + 1);
        const QStringList lines = BoxLines(*f.window);
        for (int i = 0; i < lines.size(); ++i)
            QCOMPARE(lines[i], QStringLiteral("line %1").arg(i));
    }

    // 2000 lines are sent while the window's thread is held in join, so they reach the box later,
    // all in one batch.
    void linesFromOtherThreadsWaitForOneBatch() {
        WindowFixture f;
        QSignalSpy changes(f.window->logBox()->document(), &QTextDocument::contentsChange);
        constexpr int kThreads = 4;
        constexpr int kLines = 500;
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&f] {
                for (int i = 0; i < kLines; ++i)
                    f.window->AppendLog(Numbered(i));
            });
        }
        for (std::thread& thread : threads)
            thread.join();
        QCOMPARE(changes.count(), 0);  // nothing reaches the box while the window's thread is busy
        QTRY_COMPARE(BoxLines(*f.window).size(), kThreads * kLines);
        // A single contentsChange signal shows that the 2000 lines arrived as one batch, not one
        // change per line.
        QCOMPARE(changes.count(), 1);
    }

    void windowsOwnLineAfterAQuietSpellShowsAtOnce() {
        WindowFixture f;
        f.window->AppendLog("first\r\n");
        QCOMPARE(f.window->logBox()->toPlainText(), QStringLiteral("first\n"));
        // Waiting twice the batch interval makes "second" follow a quiet spell, so it must show at
        // once, without QTRY.
        QTest::qWait(2 * tallowin::kLogBatchIntervalMs);
        f.window->AppendLog("second\r\n");
        QCOMPARE(f.window->logBox()->toPlainText(), QStringLiteral("first\nsecond\n"));
        // A line close behind another waits for the next batch, and the run's controls do not.
        f.window->AppendLog("third\r\n");
        f.window->SetRunControls(true);
        // Compared with no waiting: the pending "third" is in the box as soon as SetRunControls
        // returns.
        QCOMPARE(f.window->logBox()->toPlainText(), QStringLiteral("first\nsecond\nthird\n"));
    }

    // Each row is a list of AppendLog pieces and the text they must join into, covering split
    // lines, a missing final break, several lines in one call and blank lines.
    void textIsKeptAsWritten_data() {
        QTest::addColumn<QStringList>("appended");
        QTest::addColumn<QString>("expected");
        QTest::newRow("lines") << QStringList{"一\r\n", "二\r\n"} << QStringLiteral("一\r\n二\r\n");
        QTest::newRow("a line in parts") << QStringList{"12:00:01  ", "准备开始采集宝贝……", "\r\n"}
                                         << QStringLiteral("12:00:01  准备开始采集宝贝……\r\n");
        QTest::newRow("no line break at the end") << QStringList{"a\r\n", "b"} << QStringLiteral("a\r\nb");
        QTest::newRow("two lines in one call")
            << QStringList{"a\r\nb\r\n", "c\r\n"} << QStringLiteral("a\r\nb\r\nc\r\n");
        QTest::newRow("blank lines") << QStringList{"\r\n", "\r\n", "x\r\n"} << QStringLiteral("\r\n\r\nx\r\n");
    }

    void textIsKeptAsWritten() {
        QFETCH(QStringList, appended);
        QFETCH(QString, expected);
        // On the second pass, the test waits until the first piece is shown, so the rest arrive in
        // a later batch; "12:00:01  " must still join the text after it on one line.
        for (int batches = 1; batches <= 2; ++batches) {
            WindowFixture f;
            for (int i = 0; i < appended.size(); ++i) {
                f.window->AppendLog(appended[i].toStdString());
                if (batches == 2 && i == 0)
                    QTRY_VERIFY(!f.window->logBox()->toPlainText().isEmpty());
            }
            // Whatever is still waiting for its batch is part of the text already.
            QCOMPARE(QString::fromStdString(f.window->LogText()), expected);
            // The box keeps '\n' alone, so its text is turned back to CRLF before it is compared.
            QTRY_COMPARE(f.window->logBox()->toPlainText().replace(QLatin1Char('\n'), QStringLiteral("\r\n")),
                         expected);
        }
    }

    // SetLogText replaces the text while "old" may still be waiting; the 50 ms wait lets any
    // pending batch run before the check.
    void replacedTextIsNotFollowedByOlderLines() {
        WindowFixture f;
        f.window->AppendLog("old\r\n");
        f.window->SetLogText("notice\r\n");
        f.window->AppendLog("new\r\n");
        QTest::qWait(50);
        QCOMPARE(f.window->LogText(), std::string("notice\r\nnew\r\n"));
    }

    void boxKeepsTheNewestLines_data() {
        QTest::addColumn<int>("total");
        QTest::addColumn<int>("batches");
        // Rows: exactly at the limit, one over, far over in one batch, and far over spread over
        // nine batches.
        const int limit = tallowin::kLogBoxLineLimit;
        QTest::newRow("at the limit, one batch") << limit << 1;
        QTest::newRow("one over, one batch") << limit + 1 << 1;
        QTest::newRow("far over, one batch") << 3 * limit + 7 << 1;
        QTest::newRow("far over, many batches") << 3 * limit + 7 << 9;
    }

    void boxKeepsTheNewestLines() {
        QFETCH(int, total);
        QFETCH(int, batches);
        WindowFixture f;
        int written = 0;
        for (int batch = 1; batch <= batches; ++batch) {
            // Batch b ends at total*b/batches in integer division, e.g. for 9 batches the first
            // ends at floor(total/9), and the last always ends at total.
            const int end = total * batch / batches;
            while (written < end)
                f.window->AppendLog(Numbered(written++));
            // Waiting for the batch's last line keeps each batch's lines apart from the next
            // batch.
            QTRY_VERIFY(f.window->logBox()->toPlainText().endsWith(QStringLiteral("line %1\n").arg(written - 1)));
        }
        const QStringList lines = BoxLines(*f.window);
        const int kept = std::min(total, tallowin::kLogBoxLineLimit);
        QCOMPARE(lines.size(), kept);
        for (int i = 0; i < kept; ++i)
            QCOMPARE(lines[i], QStringLiteral("line %1").arg(total - kept + i));
        // Lines that left the box do not come back with the next one.
        f.window->AppendLog(Numbered(total));
        // After one more line, LogText still has kept line breaks: the new line came in and one
        // more old line left, so the text is cut like the box.
        QCOMPARE(QString::fromStdString(f.window->LogText()).count(QStringLiteral("\r\n")), kept);
    }
};

QTEST_MAIN(LogBoxTest)
#include "log_box_test.moc"
