#pragma once
// The program's look: the Fusion style with a palette turned by three adjustments (hue, saturation,
// brightness), the way the three sliders beside the start page set it.

#include <QColor>
#include <QPalette>

namespace tallowin {

struct LookHsv {
    int hue = 180;         // -180..180, degrees added to every colour's hue
    int saturation = -14;  // -100..100, percent of the way towards grey (<0) or full colour (>0)
    int brightness = 10;   // -100..100, percent of the way towards black (<0) or white (>0)
};

QColor AdjustColor(const QColor& base, const LookHsv& look);
QPalette SkinPalette(const LookHsv& look);
// Sets the Fusion style (once) and the adjusted palette on the whole application.
void ApplyLook(const LookHsv& look);
// The adjustment in force (the start values until ApplyLook is called).
LookHsv CurrentLook();

}  // namespace tallowin
