#pragma once
// Three small sliders (hue, saturation, brightness) that turn the look when released.

#include <QWidget>

#include "ui_kit/look.h"

class QSlider;

namespace tallowin {

class LookSliders final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(LookSliders)

public:
    explicit LookSliders(QWidget* parent = nullptr);

    QSlider* hueSlider() const { return hue_; }
    QSlider* saturationSlider() const { return saturation_; }
    QSlider* brightnessSlider() const { return brightness_; }

    // Slider positions map to the adjustment as hue = pos - 181, saturation = pos - 101, brightness = pos - 101.
    LookHsv Look() const;
    void SetLook(const LookHsv& look);

signals:
    void lookChanged(const tallowin::LookHsv& look);

private:
    QSlider* AddSlider(const QString& tip, int minimum, int maximum);
    void Apply();

    QSlider* hue_ = nullptr;
    QSlider* saturation_ = nullptr;
    QSlider* brightness_ = nullptr;
};

}  // namespace tallowin
