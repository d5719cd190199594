/*
 * Draws vector pictures with QPainter entirely in code. DrawGlyph is the core: it maps a 16 x 16
 * design grid onto the centre of any box and strokes one Glyph shape in the given colour.
 * GlyphPixmap, AppIcon and StartupPicture each paint onto a fresh pixmap and call DrawGlyph for
 * their symbol. DrawGlyph saves and restores the painter, so callers such as the banner toolbar
 * keep their own pen, brush and transform after drawing a glyph.
 */
#include "ui_kit/drawn_pictures.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace tallowin {

void DrawGlyph(QPainter& painter, const QRectF& box, Glyph glyph, const QColor& color) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // One unit is a sixteenth of the box's shorter side, which keeps glyphs square: a 26 x 40 box
    // gives a unit of 1.625 and a 26 x 26 drawing area centred in it.
    const qreal unit = std::min(box.width(), box.height()) / 16.0;
    // The translate comes before the scale, so the offset stays in device pixels and every later
    // coordinate is in grid units. Reversing the two would scale the offset as well.
    painter.translate(box.center().x() - 8 * unit, box.center().y() - 8 * unit);
    painter.scale(unit, unit);
    // The pen width is also in grid units, so strokes thicken with the box: 1.4 units is about 2.3
    // px at a unit of 1.625.
    QPen pen(color, 1.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    switch (glyph) {
        case Glyph::SingleItem:  // a tagged parcel
            painter.drawRoundedRect(QRectF(2.5, 4.5, 11, 9), 1.5, 1.5);
            painter.drawLine(QPointF(2.5, 7.5), QPointF(13.5, 7.5));
            painter.drawLine(QPointF(8, 4.5), QPointF(8, 13.5));
            painter.drawLine(QPointF(5, 2), QPointF(8, 4.5));
            painter.drawLine(QPointF(11, 2), QPointF(8, 4.5));
            break;
        case Glyph::Category:  // a list
            // Four rows 3.2 units apart, at y 3.5, 6.7, 9.9 and 13.1, each made of a filled dot
            // and a line.
            for (int row = 0; row < 4; ++row) {
                const qreal y = 3.5 + row * 3.2;
                // The brush is set for the dot and cleared again before the line, so the rest of
                // the glyph stays unfilled.
                painter.setBrush(color);
                painter.drawEllipse(QPointF(3, y), 0.9, 0.9);
                painter.setBrush(Qt::NoBrush);
                painter.drawLine(QPointF(5.5, y), QPointF(14, y));
            }
            break;
        case Glyph::Shop: {  // a shop front with an awning
            QPainterPath awning;
            awning.moveTo(1.5, 6);
            awning.lineTo(3.5, 2.5);
            awning.lineTo(12.5, 2.5);
            awning.lineTo(14.5, 6);
            awning.closeSubpath();
            painter.drawPath(awning);
            painter.drawRect(QRectF(2.5, 6, 11, 8));
            painter.drawRect(QRectF(6.5, 9, 3, 5));
            break;
        }
        case Glyph::Settings:  // a gear
            // Eight teeth 45 degrees apart, each a short radial stroke from radius 4.5 to 6.8
            // around the centre (8, 8). The save and restore undo each tooth's translate and
            // rotation.
            for (int tooth = 0; tooth < 8; ++tooth) {
                painter.save();
                painter.translate(8, 8);
                painter.rotate(tooth * 45.0);
                painter.drawLine(QPointF(0, -4.5), QPointF(0, -6.8));
                painter.restore();
            }
            painter.drawEllipse(QPointF(8, 8), 4.5, 4.5);
            painter.drawEllipse(QPointF(8, 8), 1.8, 1.8);
            break;
        case Glyph::Help: {  // a question mark in a circle
            painter.drawEllipse(QPointF(8, 8), 6.5, 6.5);
            QPainterPath mark;
            mark.moveTo(5.8, 6.2);
            mark.cubicTo(5.8, 3.6, 10.4, 3.6, 10.4, 6.2);
            mark.cubicTo(10.4, 7.8, 8, 8, 8, 9.8);
            painter.drawPath(mark);
            painter.setBrush(color);
            painter.drawEllipse(QPointF(8, 12), 0.8, 0.8);
            break;
        }
        case Glyph::Exit:  // a power sign
            // Qt arcs take sixteenths of a degree. The arc starts at 120 degrees and sweeps 300,
            // which leaves a 60-degree gap at the top where the vertical line stands.
            painter.drawArc(QRectF(2.5, 3, 11, 11), 120 * 16, 300 * 16);
            painter.drawLine(QPointF(8, 1.8), QPointF(8, 8));
            break;
    }
    painter.restore();
}

QPixmap GlyphPixmap(Glyph glyph, int size, const QColor& color) {
    QPixmap pixmap(size, size);
    // A new QPixmap's contents are undefined, so it is made transparent before the glyph is drawn
    // on it.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    DrawGlyph(painter, QRectF(0, 0, size, size), glyph, color);
    return pixmap;
}

QIcon AppIcon() {
    QIcon icon;
    // One pixmap per common icon size lets QIcon pick the closest size instead of scaling a single
    // picture.
    for (int size : {16, 24, 32, 48, 64}) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        QLinearGradient fill(0, 0, 0, size);
        fill.setColorAt(0, QColor(0x4f, 0x9c, 0xe8));
        fill.setColorAt(1, QColor(0x1d, 0x5f, 0xb0));
        painter.setBrush(fill);
        painter.setPen(Qt::NoPen);
        // The half-pixel inset keeps the antialiased edge inside the pixmap, and the corner radius
        // is a fifth of the size.
        painter.drawRoundedRect(QRectF(0.5, 0.5, size - 1, size - 1), size / 5.0, size / 5.0);
        // The glyph takes the middle 70 percent of the icon, leaving 15 percent on each side.
        DrawGlyph(painter, QRectF(size * 0.15, size * 0.15, size * 0.7, size * 0.7), Glyph::SingleItem, Qt::white);
        // Ending the painter completes the drawing on this pixmap before QIcon takes it, while the
        // loop's painter would otherwise still be active on it.
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

QPixmap StartupPicture(int width, int height, const QColor& accent) {
    // No transparent fill is needed here, because the gradient covers the whole pixmap.
    QPixmap pixmap(width, height);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    QLinearGradient sky(0, 0, 0, height);
    sky.setColorAt(0, accent.lighter(150));
    sky.setColorAt(1, accent.darker(130));
    painter.fillRect(pixmap.rect(), sky);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(255, 255, 255, 40));
    // Two translucent circles sized by the height, one near the top right and one cut off at the
    // bottom left.
    painter.drawEllipse(QPointF(width * 0.85, height * 0.2), height * 0.45, height * 0.45);
    painter.drawEllipse(QPointF(width * 0.1, height * 0.95), height * 0.35, height * 0.35);
    // A 96 px glyph, centred horizontally, with its top at 16 percent of the height.
    DrawGlyph(painter, QRectF(width / 2.0 - 48, height * 0.16, 96, 96), Glyph::SingleItem, Qt::white);
    QFont title = painter.font();
    title.setPixelSize(34);
    title.setBold(true);
    painter.setFont(title);
    painter.setPen(Qt::white);
    // The title sits in a 48 px band starting at 55 percent of the height, and the subtitle goes
    // in a 28 px band directly below it.
    painter.drawText(QRectF(0, height * 0.55, width, 48), Qt::AlignCenter, QStringLiteral("Tallowin"));
    QFont line = painter.font();
    line.setPixelSize(15);
    // Bold has to be turned off because line starts as a copy of the painter's current font, which
    // is still the bold title font.
    line.setBold(false);
    painter.setFont(line);
    painter.drawText(QRectF(0, height * 0.55 + 48, width, 28), Qt::AlignCenter,
                     QStringLiteral("淘宝天猫宝贝采集 · 生成淘宝助理数据包"));
    return pixmap;
}

}  // namespace tallowin
