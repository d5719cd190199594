/*
 * Recolours a fixed set of palette colours by a hue, saturation and brightness adjustment and
 * installs the result across the application. AdjustColor changes one colour in HSV. SkinPalette
 * runs it over the kSkin table for every palette group and then derives the disabled colours.
 * ApplyLook stores the adjustment in currentLook, then sets the Fusion style and the palette on
 * the running QApplication, and CurrentLook reads that stored adjustment back.
 */
#include "ui_kit/look.h"

#include <QApplication>
#include <QStyle>
#include <QStyleFactory>
#include <algorithm>

namespace tallowin {
namespace {

// Starts at the LookHsv defaults and changes only through ApplyLook, which updates it even when no
// application exists yet.
LookHsv currentLook;

// The untouched skin is warm; the start hue of 180 turns it into the blue the program opens with.
struct SkinColor {
    QPalette::ColorRole role;
    QRgb rgb;
};

// Each entry gives one palette role its unadjusted colour.
constexpr SkinColor kSkin[] = {
    {QPalette::Window, 0xf6efe6},
    {QPalette::WindowText, 0x2b2116},
    {QPalette::Base, 0xfffdfa},
    {QPalette::AlternateBase, 0xf8f0e4},
    {QPalette::ToolTipBase, 0xfff7e8},
    {QPalette::ToolTipText, 0x2b2116},
    {QPalette::PlaceholderText, 0x8c7d6c},
    {QPalette::Text, 0x20180f},
    {QPalette::Button, 0xf0e2d0},
    {QPalette::ButtonText, 0x2b2116},
    {QPalette::BrightText, 0xffffff},
    {QPalette::Light, 0xfffaf3},
    {QPalette::Midlight, 0xf3e6d6},
    {QPalette::Mid, 0xc9b49b},
    {QPalette::Dark, 0x9d8468},
    {QPalette::Shadow, 0x4a3b2b},
    {QPalette::Highlight, 0xd9822b},
    {QPalette::HighlightedText, 0xffffff},
    {QPalette::Link, 0xb8621a},
    {QPalette::LinkVisited, 0x8a4a6e},
};

int Clamp(int value, int low, int high) {
    return std::min(high, std::max(low, value));
}

}  // namespace

QColor AdjustColor(const QColor& base, const LookHsv& look) {
    const QColor hsv = base.toHsv();
    int hue = hsv.hsvHue();
    int saturation = hsv.hsvSaturation();
    int value = hsv.value();
    // Qt reports a hue of -1 for achromatic colours, and those keep it. The double modulo keeps
    // negative sums in 0..359: a hue of 30 with an adjustment of -180 gives (-150 % 360 + 360) %
    // 360 = 210.
    if (hue >= 0)
        hue = ((hue + look.hue) % 360 + 360) % 360;
    const int s = Clamp(look.saturation, -100, 100);
    // A negative s scales saturation towards 0, and a positive s moves it that percentage of the
    // way to 255. For a saturation of 100, s = -14 gives 86 and s = 20 gives 100 + 155 * 20 / 100
    // = 131.
    saturation = s < 0 ? saturation * (100 + s) / 100 : saturation + (255 - saturation) * s / 100;
    const int b = Clamp(look.brightness, -100, 100);
    value = b < 0 ? value * (100 + b) / 100 : value + (255 - value) * b / 100;
    // Greys carry no hue; they only follow the brightness.
    QColor adjusted = QColor::fromHsv(std::max(hue, 0), hue < 0 ? 0 : Clamp(saturation, 0, 255), Clamp(value, 0, 255));
    adjusted.setAlpha(base.alpha());
    return adjusted;
}

QPalette SkinPalette(const LookHsv& look) {
    QPalette palette;
    for (const SkinColor& color : kSkin) {
        const QColor active = AdjustColor(QColor::fromRgb(color.rgb), look);
        palette.setColor(QPalette::Active, color.role, active);
        // Inactive gets the same colours, so an inactive window keeps its look. Disabled is filled
        // too, and some of its roles are overwritten below.
        palette.setColor(QPalette::Inactive, color.role, active);
        palette.setColor(QPalette::Disabled, color.role, active);
    }
    // Disabled text roles take the adjusted Dark colour, and a disabled Base takes the window
    // colour.
    const QColor greyed = palette.color(QPalette::Active, QPalette::Dark);
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
        palette.setColor(QPalette::Disabled, role, greyed);
    }
    palette.setColor(QPalette::Disabled, QPalette::Base, palette.color(QPalette::Active, QPalette::Window));
    return palette;
}

void ApplyLook(const LookHsv& look) {
    currentLook = look;
    // Without a QApplication the adjustment is still stored for CurrentLook, but nothing is
    // installed.
    if (qApp == nullptr)
        return;
    // The case-insensitive name check means a new Fusion style is created only when some other
    // style is active.
    if (QApplication::style()->name().compare(QStringLiteral("fusion"), Qt::CaseInsensitive) != 0) {
        QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    }
    QApplication::setPalette(SkinPalette(look));
}

LookHsv CurrentLook() {
    return currentLook;
}

}  // namespace tallowin
