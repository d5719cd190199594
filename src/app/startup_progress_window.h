#pragma once
// The window without a caption that stands in for the main window while start-up runs.

#include <QWidget>

class QLabel;
class QProgressBar;

namespace tallowin {

class StartupProgressWindow final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(StartupProgressWindow)

public:
    explicit StartupProgressWindow(QWidget* parent = nullptr);

    void SetStatus(const QString& text);
    void SetProgress(int percent);
    QString Status() const;
    int Progress() const;

private:
    QLabel* picture_;
    QLabel* status_;
    QProgressBar* progress_;
};

}  // namespace tallowin
