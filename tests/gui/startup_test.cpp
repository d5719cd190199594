// Start-up against the sample market: the progress window, the options file, the channel list, the start
// page's notice in the log box, the version notice, and the end of the process when the channels fail.

#include <unistd.h>

#include <QLabel>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QTest>
#include <cstdio>
#include <filesystem>

#include "app/application.h"
#include "app/startup_progress_window.h"
#include "channels.h"
#include "gui_support.h"
#include "market.h"
#include "settings/options_file.h"
#include "web/codepage.h"

using gui_testing::ScriptedDialogs;

namespace {

// The same failure text must appear in the progress status, in the dialog and on standard error.
const QString kFailure = QStringLiteral("预定信息 加载失败，请重新启动--");

// The market is started, and the endpoints file is written only if it started; started is false if
// either step failed. The hooks route dialogs to the script, record exit codes instead of ending
// the process, and remove the show delay.
struct StartupFixture {
    explicit StartupFixture(market::MarketOptions options = {}) : market(std::move(options)) {
        started = market.Start();
        if (started)
            started = market.WriteEndpointsFile(home.str());
        tallowin::Application::Hooks hooks;
        hooks.dialogs = &dialogs;
        // exitCodes is declared before application, so the application is destroyed first and this
        // hook never outlives the vector it fills.
        hooks.exitProcess = [this](int code) { exitCodes.push_back(code); };
        hooks.showDelayMs = 0;
        application = std::make_unique<tallowin::Application>(hooks);
    }

    // Declared before market so the home directory exists, by member order, before the constructor
    // body writes the endpoints file into it.
    testing_support::TempRunDir home;
    market::SampleMarket market;
    bool started = false;
    ScriptedDialogs dialogs;
    std::vector<int> exitCodes;
    std::unique_ptr<tallowin::Application> application;
};

// Standard error of this process, caught in a file for the life of the object.
class StderrCapture {
public:
    // Flushing first sends any buffered text to the real stream. dup keeps the old descriptor 2,
    // and dup2 points descriptor 2 at the temporary file.
    StderrCapture() : file_(std::tmpfile()) {
        std::fflush(stderr);
        saved_ = dup(2);
        dup2(fileno(file_), 2);
    }
    ~StderrCapture() {
        Restore();
        std::fclose(file_);
    }
    // Restores descriptor 2 first, which flushes pending text into the file. It then rewinds and
    // reads the whole file in 4096-byte chunks.
    std::string Take() {
        Restore();
        std::string text;
        std::rewind(file_);
        char buffer[4096];
        for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, file_)) > 0;)
            text.append(buffer, got);
        return text;
    }

private:
    // saved_ is -1 after the first restore, so the calls from Take and from the destructor restore
    // only once.
    void Restore() {
        if (saved_ < 0)
            return;
        std::fflush(stderr);
        dup2(saved_, 2);
        close(saved_);
        saved_ = -1;
    }
    std::FILE* file_;
    int saved_ = -1;
};

// Plain HTTP, with the given text as the whole channel answer the sample market returns.
market::MarketOptions WithAnswer(std::string answer) {
    market::MarketOptions options;
    options.https = false;
    options.channelAnswer = std::move(answer);
    return options;
}

}  // namespace

class StartupTest final : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { qputenv("TALLOWIN_WEB_PANELS", "0"); }

    // A 1500 ms latency holds start-up in the middle. This is long enough to check the progress
    // window at 65 and to see that the options file was written before the channels arrived.
    void startsAgainstTheConfigurationService() {
        market::MarketOptions options;
        options.https = false;
        options.latencyMs = 1500;
        StartupFixture f(options);
        QVERIFY(f.started);
        const std::string optionsFile = tallowin::OptionsFilePath(f.home.str());
        // The options file must not exist yet, so the later byte comparison proves start-up
        // created it.
        QVERIFY(!std::filesystem::exists(optionsFile));
        QSignalSpy finished(f.application.get(), &tallowin::Application::startupFinished);
        QSignalSpy failed(f.application.get(), &tallowin::Application::startupFailed);

        f.application->Start();
        tallowin::StartupProgressWindow* progress = f.application->ProgressWindow();
        QVERIFY(progress->isVisible());
        QCOMPARE(progress->size(), QSize(460, 334));
        QVERIFY(progress->windowFlags() & Qt::FramelessWindowHint);
        QCOMPARE(progress->Status(), QStringLiteral("正在连接服务器--"));
        QVERIFY(!f.application->Window()->isVisible());

        // The window keeps running its event loop while the configuration service takes its time.
        QTRY_COMPARE(progress->Progress(), 65);
        QCOMPARE(progress->Status(), QStringLiteral("正在加载预定信息--"));
        QCOMPARE(finished.count(), 0);
        // The default options file is in place before the channels are asked for.
        QCOMPARE(testing_support::ReadFileBytes(optionsFile), tallowin::Utf8ToGbk(tallowin::DefaultOptionsText()));

        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 30000);
        QCOMPARE(failed.count(), 0);
        QVERIFY(f.exitCodes.empty());
        tallowin::MainWindow* window = f.application->Window();
        QVERIFY(window->isVisible());
        QVERIFY(!progress->isVisible());
        QCOMPARE(window->height(), 700);
        // Both the number of channels and the first key must match what the market published.
        QCOMPARE(f.application->Context().channels.size(), market::MarketChannels().size());
        QCOMPARE(f.application->Context().channels.front().key, market::MarketChannels().front().first);
        QCOMPARE(gui_testing::LogBoxText(*window),
                 QStringLiteral("欢迎使用 Tallowin V3.61！服务器连接正常，频道信息已加载。粘贴宝贝、分类或店铺地址，"
                                "点“添加到列表”，再点“生成数据包”即可开始采集。\n"));
        QCOMPARE(window->modeBannerText()->text(),
                 QStringLiteral("【单个模式】 就是指定采集一个宝贝 粘贴该宝贝地址即可进行采集 可以添加多个"));
        // The options were loaded from the fresh file: it keeps hyperlinks.
        QCOMPARE(f.application->Context().options.Snapshot().qcl, 1);
        QCOMPARE(f.application->Context().options.Snapshot().pictureFailMode, 3);
        // Published "361" equals the program's own version: no notice.
        QVERIFY(f.dialogs.messages.empty());
    }

    void newerPublishedVersionIsAnnounced() {
        // With this answer start-up still finishes, and exactly one notice is shown before the
        // main window.
        StartupFixture f(WithAnswer(market::EncodeChannelAnswer(
            {{"21436205", "7f3a9c0e5b1d4e2f8a6c0b9d3e5f1a27"}, {"21736299", "c4e8a1f2093b5d7e6f1a2c3b4d5e6f70"}})));
        QVERIFY(f.started);
        QSignalSpy finished(f.application.get(), &tallowin::Application::startupFinished);
        f.application->Start();
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 30000);
        QCOMPARE(f.dialogs.messages.size(), std::size_t(1));
        QCOMPARE(f.dialogs.LastTitle(), QStringLiteral("提示"));
        QCOMPARE(f.dialogs.LastText(), QStringLiteral("版本已升级，工具开始页右侧有下载链接！"));
        QVERIFY(f.application->Window()->isVisible());
    }

    void undecodablePartsAreSkippedAndLogged() {
        const std::string good = market::EncodeChannelAnswer(
            {{"21436105", "7f3a9c0e5b1d4e2f8a6c0b9d3e5f1a27"}, {"21736199", "c4e8a1f2093b5d7e6f1a2c3b4d5e6f70"}});
        // The ",ZZ" part cannot be decoded. The two good parts still load, and the bad part is
        // named as part 3 in the log.
        StartupFixture f(WithAnswer(good + ",ZZ"));
        QVERIFY(f.started);
        QSignalSpy finished(f.application.get(), &tallowin::Application::startupFinished);
        f.application->Start();
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 30000);
        QCOMPARE(f.application->Context().channels.size(), std::size_t(2));
        const QString log = gui_testing::LogBoxText(*f.application->Window());
        const QStringList lines = log.split(QLatin1Char('\n'));
        // The final newline leaves an empty last element after the split, which makes three parts.
        QCOMPARE(lines.size(), 3);  // the notice, one line for the skipped part, and the end of that line
        QVERIFY(lines[0].startsWith(QStringLiteral("欢迎使用")));
        QVERIFY(lines[0].endsWith(QStringLiteral("即可开始采集。")));
        QVERIFY2(lines[1].contains(QStringLiteral("频道信息第3段已跳过")), qPrintable(lines[1]));
        // Secrets never reach the log.
        QVERIFY(!log.contains(QStringLiteral("7f3a9c0e5b1d4e2f8a6c0b9d3e5f1a27")));
    }

    void failureReasonIsShownInTheDetailsAndOnStandardError_data() {
        // Cause 0 removes the endpoints file, 1 stops the market so nothing answers, and 2
        // publishes a single channel.
        QTest::addColumn<int>("cause");
        QTest::addColumn<QString>("reason");
        QTest::newRow("no endpoints file") << 0 << QStringLiteral("endpoints.ini");
        QTest::newRow("no answer") << 1 << QStringLiteral("配置服务没有回答");
        QTest::newRow("one channel") << 2 << QStringLiteral("可用的频道少于两个");
    }

    void failureReasonIsShownInTheDetailsAndOnStandardError() {
        QFETCH(int, cause);
        QFETCH(QString, reason);
        StartupFixture f(WithAnswer(
            cause == 2 ? market::EncodeChannelAnswer({{"21436105", "7f3a9c0e5b1d4e2f8a6c0b9d3e5f1a27"}}) : ""));
        QVERIFY(f.started);
        if (cause == 0)
            QVERIFY(std::filesystem::remove(f.home.path() / "options" / "endpoints.ini"));
        if (cause == 1)
            f.market.Stop();
        // Capture starts after the fixture is built, so only what Start writes is checked. Take is
        // called before the checks so later output goes back to the real stream.
        StderrCapture stderrText;
        QSignalSpy failed(f.application.get(), &tallowin::Application::startupFailed);
        f.application->Start();
        QTRY_COMPARE_WITH_TIMEOUT(failed.count(), 1, 30000);
        const std::string errors = stderrText.Take();
        QCOMPARE(f.dialogs.LastText(), kFailure);
        QVERIFY2(f.dialogs.messages.back().details.contains(reason), qPrintable(f.dialogs.messages.back().details));
        QVERIFY2(QString::fromStdString(errors).contains(kFailure), errors.c_str());
        QVERIFY2(QString::fromStdString(errors).contains(reason), errors.c_str());
        // The failure ends the program exactly once, with code 0.
        QCOMPARE(f.exitCodes, std::vector<int>{0});
    }

    void oneChannelEndsTheProgram_data() {
        QTest::addColumn<QString>("answer");
        QTest::newRow("one part") << QString::fromStdString(
            market::EncodeChannelAnswer({{"21436105", "7f3a9c0e5b1d4e2f8a6c0b9d3e5f1a27"}}));
        QTest::newRow("nothing decodes") << QStringLiteral("xyz,abc");
    }

    // Covers both one decoded channel and no decodable part at all. Start-up must fail, show a
    // single dialog, and never show the main window.
    void oneChannelEndsTheProgram() {
        QFETCH(QString, answer);
        StartupFixture f(WithAnswer(answer.toStdString()));
        QVERIFY(f.started);
        QSignalSpy failed(f.application.get(), &tallowin::Application::startupFailed);
        QSignalSpy finished(f.application.get(), &tallowin::Application::startupFinished);
        f.application->Start();
        QTRY_COMPARE_WITH_TIMEOUT(failed.count(), 1, 30000);
        QCOMPARE(f.application->ProgressWindow()->Status(), kFailure);
        QCOMPARE(f.dialogs.messages.size(), std::size_t(1));
        QCOMPARE(f.dialogs.LastTitle(), QStringLiteral("提示"));
        QCOMPARE(f.dialogs.LastText(), kFailure);
        QCOMPARE(f.exitCodes, std::vector<int>{0});
        QVERIFY(!f.application->Window()->isVisible());
        // A short wait gives a late startupFinished the chance to arrive, so its count of 0 is
        // meaningful.
        QTest::qWait(50);
        QCOMPARE(finished.count(), 0);
    }

    void unreachableServiceEndsTheProgram() {
        StartupFixture f(WithAnswer(""));
        QVERIFY(f.started);
        // The endpoints file was written while the market ran, so stopping it leaves the address
        // in place with nothing answering.
        f.market.Stop();
        QSignalSpy failed(f.application.get(), &tallowin::Application::startupFailed);
        f.application->Start();
        QTRY_COMPARE_WITH_TIMEOUT(failed.count(), 1, 30000);
        QCOMPARE(f.exitCodes, std::vector<int>{0});
        QCOMPARE(f.dialogs.LastText(), kFailure);
    }
};

QTEST_MAIN(StartupTest)
#include "startup_test.moc"
