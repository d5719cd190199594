/*
 * Builds a fixed-size splash window without a caption: a drawn picture on top, then a status line
 * and a progress bar from 0 to 100, centred on the primary screen. Start-up code drives it through
 * SetStatus and SetProgress, and Status and Progress read back what the label and bar now show.
 */
#include "app/startup_progress_window.h"

#include <QGuiApplication>
#include <QLabel>
#include <QProgressBar>
#include <QScreen>
#include <QVBoxLayout>

#include "ui_kit/drawn_pictures.h"

namespace tallowin {

StartupProgressWindow::StartupProgressWindow(QWidget* parent)
    : QWidget(parent, Qt::SplashScreen | Qt::FramelessWindowHint),
      picture_(new QLabel(this)),
      status_(new QLabel(this)),
      progress_(new QProgressBar(this)) {
    setObjectName(QStringLiteral("startupProgressWindow"));
    // The height holds the 280-high picture, two 6-pixel gaps, the 14-high bar and the 8-pixel
    // bottom margin, 314 in all, which leaves about 20 for the status line.
    setFixedSize(460, 334);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 8);
    layout->setSpacing(6);
    picture_->setFixedSize(460, 280);
    picture_->setPixmap(StartupPicture(460, 280, palette().color(QPalette::Highlight)));
    layout->addWidget(picture_);
    status_->setContentsMargins(10, 0, 10, 0);
    layout->addWidget(status_);
    progress_->setRange(0, 100);
    progress_->setValue(0);
    progress_->setTextVisible(false);
    progress_->setFixedHeight(14);
    auto* bar = new QHBoxLayout;
    bar->setContentsMargins(10, 0, 10, 0);
    bar->addWidget(progress_);
    layout->addLayout(bar);
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        // Moving by the difference of the two centres puts the window's centre on the centre of
        // the screen's free area; with no primary screen the window is not moved.
        move(screen->availableGeometry().center() - rect().center());
    }
}

void StartupProgressWindow::SetStatus(const QString& text) {
    status_->setText(text);
}
void StartupProgressWindow::SetProgress(int percent) {
    progress_->setValue(percent);
}
QString StartupProgressWindow::Status() const {
    return status_->text();
}
int StartupProgressWindow::Progress() const {
    return progress_->value();
}

}  // namespace tallowin
