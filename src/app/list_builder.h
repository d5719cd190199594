#pragma once
// "添加到列表": runs the list-building command off the window's thread. While it runs, "添加到列表" and
// "生成数据包" are disabled and "停止添加" beside the address box can end it; log lines and rows arrive as
// queued calls in the order the command wrote them; a large shop asks for its page range in PageRangeWindow.

#include <QObject>
#include <QPointer>
#include <QPushButton>
#include <memory>
#include <mutex>
#include <optional>

#include "app/page_range_window.h"
#include "listing/listing_runner.h"

namespace tallowin {

struct AppContext;
class MainWindow;

class ListBuilder final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ListBuilder)

public:
    ListBuilder(MainWindow& window, AppContext& context, QObject* parent = nullptr);
    ~ListBuilder() override;  // stops a running command and waits for its thread

    // The handler of "添加到列表".
    void AddToList();
    // "停止添加".
    void Stop();
    bool Running() const { return running_; }

    QPushButton* stopAddingButton() const { return stopButton_; }
    PageRangeWindow* pageRangeWindow() const { return rangeWindow_; }
    // The page requests' time limit; absent keeps their default (tests shorten it).
    void SetRequestTimeoutSeconds(std::optional<int> seconds) { timeoutSeconds_ = seconds; }

signals:
    // The command has ended and the controls are enabled again.
    void finished();

private:
    class Host;

    void ShowPageRange(int lastPage, std::shared_ptr<PageRangeReply> reply);
    void OnFinished();
    void SetControls(bool running);
    // After a shop or list page was added: how many of its rows are new to the library.
    void LogNewRows();
    void PlaceStopButton();

    MainWindow& window_;
    AppContext& context_;
    std::unique_ptr<Host> host_;
    ListingRunner runner_;  // after host_: its thread ends before the host goes
    bool running_ = false;
    int firstNewRow_ = 0;  // the list's first row added by the command going on
    std::optional<int> timeoutSeconds_;
    QPointer<QPushButton> stopButton_;
    QPointer<PageRangeWindow> rangeWindow_;
};

}  // namespace tallowin
