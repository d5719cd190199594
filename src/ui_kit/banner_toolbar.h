#pragma once
// The toolbar painted into the banner: a row of gradient buttons with a glyph and a text each,
// reporting their number (1-based) when clicked.

#include <QStringList>
#include <QVector>
#include <QWidget>

#include "ui_kit/drawn_pictures.h"

namespace tallowin {

struct BannerButton {
    QString text;
    Glyph glyph;
};

class BannerToolbar final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(BannerToolbar)

public:
    explicit BannerToolbar(QVector<BannerButton> buttons, QWidget* parent = nullptr);

    int ButtonCount() const { return static_cast<int>(buttons_.size()); }
    QString ButtonText(int number) const;
    QRect ButtonRect(int number) const;  // number 1..ButtonCount()
    // The window's activation state: an inactive window draws its toolbar paler.
    void SetWindowActive(bool active);

    QSize sizeHint() const override;

signals:
    void buttonClicked(int number);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    int ButtonAt(const QPoint& point) const;

    QVector<BannerButton> buttons_;
    int hovered_ = 0;
    int pressed_ = 0;
    bool windowActive_ = true;
};

}  // namespace tallowin
