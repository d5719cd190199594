/*
 * Paints a horizontal banner with a gradient background, a bold title at the left and a
 * right-aligned row of buttons, and turns mouse input into a buttonClicked signal carrying the
 * 1-based button number. ButtonRect is the single layout rule: painting and hit testing through
 * ButtonAt both use it, so the drawn buttons and the clickable areas move together when the widget
 * is resized. hovered_ and pressed_ hold button numbers, with 0 meaning none. Move, press, release
 * and leave events update them and request a repaint, and paintEvent reads them to choose each
 * button's face.
 */
#include "ui_kit/banner_toolbar.h"

#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace tallowin {
namespace {
// Each button is 84 px wide with a 6 px gap between buttons, and the row ends 8 px from the right
// edge.
constexpr int kButtonWidth = 84;
constexpr int kButtonGap = 6;
constexpr int kMargin = 8;
// Side of the square box that holds each button's glyph, above its text.
constexpr int kGlyphSize = 26;
}  // namespace

BannerToolbar::BannerToolbar(QVector<BannerButton> buttons, QWidget* parent)
    : QWidget(parent), buttons_(std::move(buttons)) {
    // Mouse tracking delivers move events without a held button, which hover highlighting needs.
    setMouseTracking(true);
    setAttribute(Qt::WA_Hover);
    setMinimumHeight(64);
}

QString BannerToolbar::ButtonText(int number) const {
    // Out-of-range numbers, including the 0 that ButtonAt returns for none, give an empty string
    // rather than indexing outside the vector.
    return number >= 1 && number <= ButtonCount() ? buttons_[number - 1].text : QString();
}

QRect BannerToolbar::ButtonRect(int number) const {
    const int top = 4;
    // The row is right-aligned, and the trailing +kButtonGap cancels the gap counted after the
    // last button. With width 600 and three buttons, left = 600 - 8 - 270 + 6 = 328, which puts
    // the buttons at 328, 418 and 508; the last one ends at 592, 8 px from the edge.
    const int left = width() - kMargin - ButtonCount() * (kButtonWidth + kButtonGap) + kButtonGap;
    // number is not checked here, so callers keep it in 1..ButtonCount(). Each button leaves 4 px
    // free at the top and bottom.
    return QRect(left + (number - 1) * (kButtonWidth + kButtonGap), top, kButtonWidth, height() - 2 * top);
}

void BannerToolbar::SetWindowActive(bool active) {
    // Skipping an unchanged state avoids a needless repaint.
    if (windowActive_ == active)
        return;
    windowActive_ = active;
    update();
}

QSize BannerToolbar::sizeHint() const {
    // The width reserves both margins, every button with its gap, and 220 px for the title,
    // matching the title box drawn in paintEvent.
    return QSize(2 * kMargin + ButtonCount() * (kButtonWidth + kButtonGap) + 220, 64);
}

int BannerToolbar::ButtonAt(const QPoint& point) const {
    for (int number = 1; number <= ButtonCount(); ++number) {
        if (ButtonRect(number).contains(point))
            return number;
    }
    // 0 means the point is on no button; it is the same value hovered_ and pressed_ use for none.
    return 0;
}

void BannerToolbar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPalette& colors = palette();
    // The Active highlight is read even for an inactive window; only windowActive_ decides how
    // pale the banner is.
    const QColor accent = colors.color(QPalette::Active, QPalette::Highlight);

    QLinearGradient background(0, 0, 0, height());
    // An inactive window lightens the top more (150 against 125) and darkens the bottom less (105
    // against 125), which flattens the gradient.
    background.setColorAt(0, accent.lighter(windowActive_ ? 125 : 150));
    background.setColorAt(1, accent.darker(windowActive_ ? 125 : 105));
    painter.fillRect(rect(), background);

    QFont brand = font();
    brand.setPixelSize(26);
    brand.setBold(true);
    painter.setFont(brand);
    painter.setPen(QColor(255, 255, 255, windowActive_ ? 235 : 180));
    painter.drawText(QRect(16, 0, 220, height()), Qt::AlignVCenter | Qt::AlignLeft, QStringLiteral("Tallowin"));

    QFont label = font();
    label.setPixelSize(12);
    painter.setFont(label);
    for (int number = 1; number <= ButtonCount(); ++number) {
        const QRectF box = QRectF(ButtonRect(number)).adjusted(0.5, 0.5, -0.5, -0.5);
        // A button draws as down only while the pointer is still over the button that took the
        // press, so dragging off it restores the plain hover face.
        const bool down = pressed_ == number && hovered_ == number;
        if (hovered_ == number || down) {
            QLinearGradient face(box.topLeft(), box.bottomLeft());
            face.setColorAt(0, QColor(255, 255, 255, down ? 60 : 110));
            face.setColorAt(1, QColor(255, 255, 255, down ? 25 : 40));
            QPainterPath shape;
            shape.addRoundedRect(box, 6, 6);
            painter.fillPath(shape, face);
            painter.setPen(QPen(QColor(255, 255, 255, 150), 1));
            painter.drawPath(shape);
        }
        // A pressed button's glyph and text move 1 px right and down.
        const QPointF shift = down ? QPointF(1, 1) : QPointF(0, 0);
        const QRectF glyphBox(box.center().x() - kGlyphSize / 2.0, box.top() + 4, kGlyphSize, kGlyphSize);
        DrawGlyph(painter, glyphBox.translated(shift), buttons_[number - 1].glyph, Qt::white);
        painter.setPen(Qt::white);
        // The text fills the rest of the box below the glyph, with 2 px between them.
        painter.drawText(QRectF(box.left(), glyphBox.bottom() + 2, box.width(), box.bottom() - glyphBox.bottom() - 2)
                             .translated(shift),
                         Qt::AlignHCenter | Qt::AlignTop, buttons_[number - 1].text);
    }
}

void BannerToolbar::mouseMoveEvent(QMouseEvent* event) {
    const int over = ButtonAt(event->position().toPoint());
    if (over != hovered_) {
        hovered_ = over;
        // The cursor and the repaint change only when the hovered button changes.
        setCursor(over != 0 ? Qt::PointingHandCursor : Qt::ArrowCursor);
        update();
    }
}

void BannerToolbar::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return;
    // Setting hovered_ as well makes the press show as down even when no move event came first. A
    // press outside every button stores 0.
    pressed_ = hovered_ = ButtonAt(event->position().toPoint());
    update();
}

void BannerToolbar::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return;
    const int released = ButtonAt(event->position().toPoint());
    const int pressed = pressed_;
    // pressed_ is cleared before the signal is emitted, so a slot reacting to the click sees no
    // button held.
    pressed_ = 0;
    update();
    // A click counts only when the release lands on the same button that took the press.
    if (pressed != 0 && released == pressed)
        emit buttonClicked(pressed);
}

void BannerToolbar::leaveEvent(QEvent*) {
    // Dropping the hover makes a held button draw as not down until the pointer comes back over
    // it.
    hovered_ = 0;
    update();
}

}  // namespace tallowin
