/*
 * Three horizontal sliders whose positions encode a LookHsv. Look reads them back into an
 * adjustment, and Apply installs it through ApplyLook and emits lookChanged. SetLook moves the
 * sliders with every signal blocked, so setting positions from code never applies the look.
 */
#include "ui_kit/look_sliders.h"

#include <QSlider>
#include <QVBoxLayout>

namespace tallowin {

LookSliders::LookSliders(QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->setSpacing(2);
    // The ranges 1..361 and 1..201, with offsets 181 and 101, cover -180..180 and -100..100: hue
    // position 1 is -180 and 361 is 180.
    hue_ = AddSlider(QStringLiteral("色调"), 1, 361);
    saturation_ = AddSlider(QStringLiteral("饱和度"), 1, 201);
    brightness_ = AddSlider(QStringLiteral("亮度"), 1, 201);
    // The default LookHsv puts the hue slider at 361, saturation at 87 and brightness at 111.
    SetLook(LookHsv{});
}

QSlider* LookSliders::AddSlider(const QString& tip, int minimum, int maximum) {
    auto* slider = new QSlider(Qt::Horizontal, this);
    slider->setRange(minimum, maximum);
    slider->setToolTip(tip);
    slider->setFixedHeight(16);
    layout()->addWidget(slider);
    connect(slider, &QSlider::sliderReleased, this, &LookSliders::Apply);
    // Keyboard and page steps have no release; they apply at once.
    connect(slider, &QSlider::valueChanged, this, [this, slider] {
        // During a drag isSliderDown is true, so only the release applies the look; signalsBlocked
        // skips changes while this widget's own signals are blocked.
        if (!slider->isSliderDown() && !signalsBlocked())
            Apply();
    });
    return slider;
}

LookHsv LookSliders::Look() const {
    return LookHsv{hue_->value() - 181, saturation_->value() - 101, brightness_->value() - 101};
}

void LookSliders::SetLook(const LookHsv& look) {
    const QSignalBlocker blocker(this);
    const QSignalBlocker hueBlocker(hue_);
    const QSignalBlocker saturationBlocker(saturation_);
    const QSignalBlocker brightnessBlocker(brightness_);
    hue_->setValue(look.hue + 181);
    saturation_->setValue(look.saturation + 101);
    brightness_->setValue(look.brightness + 101);
}

void LookSliders::Apply() {
    const LookHsv look = Look();
    ApplyLook(look);
    emit lookChanged(look);
}

}  // namespace tallowin
