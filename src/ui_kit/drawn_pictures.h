#pragma once
// Pictures drawn in code: the program icon, the glyphs of the banner buttons and mode banner, and the
// picture of the start-up window. Nothing is loaded from files.

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QRectF>

class QPainter;

namespace tallowin {

enum class Glyph { SingleItem, Category, Shop, Settings, Help, Exit };

void DrawGlyph(QPainter& painter, const QRectF& box, Glyph glyph, const QColor& color);
QPixmap GlyphPixmap(Glyph glyph, int size, const QColor& color);
QIcon AppIcon();
QPixmap StartupPicture(int width, int height, const QColor& accent);

}  // namespace tallowin
