#pragma once
// "检查已采集宝贝": a package's items, or the library's, fetched again for their price, stock and SKUs. The window
// runs the re-check with progress, pause and stop, lists what changed with counts and a filter by kind, exports the
// list, writes the update package, and shows a selected item's price and stock history from the library.

#include <QDialog>
#include <memory>
#include <vector>

#include "app/background_work.h"
#include "run/collection_run.h"
#include "run/recheck.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTableWidget;
class QTimer;

namespace tallowin {

struct AppContext;

class RecheckWindow final : public QDialog {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(RecheckWindow)

public:
    explicit RecheckWindow(AppContext& context, QWidget* parent = nullptr);
    ~RecheckWindow() override;  // a running check ends without writing

    // Pages requested by the check; the network unless replaced (tests). Not owned.
    void SetRequests(PageRequests* requests) { requests_ = requests; }

    // The items of a package file / the library's items whose title, number or shop hold `text` ("": all).
    void CheckPackage(const std::string& csvPath);
    void CheckLibrary(const std::string& text);
    // From a start until its results are shown, and while the update package is written: the window's buttons
    // wait, the window does not.
    bool Running() const;

    const std::vector<RecheckedItem>& Results() const { return results_; }
    QPushButton* packageButton() const { return packageButton_; }
    QPushButton* libraryButton() const { return libraryButton_; }
    QLineEdit* libraryFilterBox() const { return libraryFilter_; }
    QPushButton* pauseButton() const { return pauseButton_; }
    QPushButton* stopButton() const { return stopButton_; }
    QProgressBar* progressBar() const { return progress_; }
    QComboBox* kindFilter() const { return kindFilter_; }
    QLabel* countsLabel() const { return countsLabel_; }
    QTableWidget* table() const { return table_; }
    QTableWidget* historyTable() const { return history_; }
    QPushButton* exportButton() const { return exportButton_; }
    QPushButton* updateButton() const { return updateButton_; }

    // The table's columns.
    enum Column { kNumber, kTitle, kKinds, kOldPrice, kNewPrice, kOldStock, kNewStock, kDetail, kColumns };

signals:
    void checkEnded();

private:
    class WindowHost;

    void Start(std::shared_ptr<Recheck> recheck);
    void OnEnded(const RunReport& report);
    void OnBlocked(const BlockNotice& notice);
    void ShowProgress();
    void ShowResults();
    void ApplyFilter();
    void ShowHistory();
    void ExportList();
    void WriteUpdatePackage();
    void SetRunning(bool running);
    // Work on a thread (`what` says which) that nothing can pause or stop: every button waits for its end.
    void SetBusy(const QString& what);

    AppContext& context_;
    PageRequests* requests_ = nullptr;
    std::shared_ptr<Recheck> recheck_;
    std::vector<RecheckedItem> results_;
    QPushButton* packageButton_;
    QLineEdit* libraryFilter_;
    QPushButton* libraryButton_;
    QPushButton* pauseButton_;
    QPushButton* stopButton_;
    QProgressBar* progress_;
    QLabel* countsLabel_;
    QComboBox* kindFilter_;
    QTableWidget* table_;
    QTableWidget* history_;
    QPushButton* exportButton_;
    QPushButton* updateButton_;
    QTimer* progressTimer_;
    BackgroundWork* work_;
    std::unique_ptr<WindowHost> host_;
    std::unique_ptr<CollectionRun> run_;  // after host_: destroyed first
};

}  // namespace tallowin
