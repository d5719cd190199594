// The look: colour adjustment, the sliders' positions and the drawn banner toolbar.

#include "ui_kit/look.h"

#include <QApplication>
#include <QSignalSpy>
#include <QSlider>
#include <QStyle>
#include <QTest>

#include "ui_kit/banner_toolbar.h"
#include "ui_kit/look_sliders.h"

using tallowin::LookHsv;

class LookTest final : public QObject {
    Q_OBJECT

private slots:
    // Hue adds degrees and wraps, 30+180=210 and 30-60=-30 becomes 330; saturation -100 reaches 0
    // and brightness +100 or -100 reaches 255 or 0; a grey stays grey even with saturation raised
    // by 50.
    void adjustColor_data() {
        QTest::addColumn<QColor>("base");
        QTest::addColumn<int>("hue");
        QTest::addColumn<int>("saturation");
        QTest::addColumn<int>("brightness");
        QTest::addColumn<QColor>("expected");
        const QColor orange = QColor::fromHsv(30, 200, 200);
        QTest::newRow("unchanged") << orange << 0 << 0 << 0 << orange;
        QTest::newRow("hue turns and wraps") << orange << 180 << 0 << 0 << QColor::fromHsv(210, 200, 200);
        QTest::newRow("negative hue wraps") << orange << -60 << 0 << 0 << QColor::fromHsv(330, 200, 200);
        QTest::newRow("no saturation is grey") << orange << 0 << -100 << 0 << QColor::fromHsv(30, 0, 200);
        QTest::newRow("full brightness is white") << orange << 0 << 0 << 100 << QColor::fromHsv(30, 200, 255);
        QTest::newRow("no brightness is black") << orange << 0 << 0 << -100 << QColor::fromHsv(30, 200, 0);
        QTest::newRow("grey keeps no hue") << QColor(128, 128, 128) << 90 << 50 << 0 << QColor(128, 128, 128);
    }

    void adjustColor() {
        QFETCH(QColor, base);
        QFETCH(int, hue);
        QFETCH(int, saturation);
        QFETCH(int, brightness);
        QFETCH(QColor, expected);
        const QColor adjusted = tallowin::AdjustColor(base, LookHsv{hue, saturation, brightness});
        // Compared as RGB, since two QColors can differ in their HSV form yet give the same RGB.
        QCOMPARE(adjusted.toRgb(), expected.toRgb());
    }

    void slidersMapPositionsAndApplyOnRelease() {
        tallowin::LookSliders sliders;
        // The start values 180 / -14 / 10 sit at positions 361 / 87 / 111.
        QCOMPARE(sliders.hueSlider()->value(), 361);
        QCOMPARE(sliders.saturationSlider()->value(), 87);
        QCOMPARE(sliders.brightnessSlider()->value(), 111);
        QSignalSpy changed(&sliders, &tallowin::LookSliders::lookChanged);

        // Dragging changes nothing until the slider is released.
        sliders.hueSlider()->setSliderDown(true);
        // Position 101 minus the hue offset 181 gives the -80 checked after release.
        sliders.hueSlider()->setValue(101);
        QCOMPARE(changed.count(), 0);
        sliders.hueSlider()->setSliderDown(false);
        QCOMPARE(changed.count(), 1);
        const LookHsv look = changed.last().first().value<LookHsv>();
        QCOMPARE(look.hue, -80);
        QCOMPARE(look.saturation, -14);
        QCOMPARE(look.brightness, 10);
        QCOMPARE(tallowin::CurrentLook().hue, -80);
        // Applying a look sets the application's palette to SkinPalette of that look and its style
        // to Fusion.
        QCOMPARE(QApplication::palette().color(QPalette::Window), tallowin::SkinPalette(look).color(QPalette::Window));
        QCOMPARE(QApplication::style()->name().toLower(), QStringLiteral("fusion"));

        // Keyboard steps have no release; they apply at once.
        sliders.brightnessSlider()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
        QCOMPARE(changed.count(), 2);
        QCOMPARE(tallowin::CurrentLook().brightness, 11);
    }

    void toolbarReportsTheClickedNumber() {
        tallowin::BannerToolbar toolbar({{QStringLiteral("一"), tallowin::Glyph::SingleItem},
                                         {QStringLiteral("二"), tallowin::Glyph::Category},
                                         {QStringLiteral("三"), tallowin::Glyph::Exit}});
        toolbar.resize(600, 64);
        toolbar.show();
        QVERIFY(QTest::qWaitForWindowExposed(&toolbar));
        QSignalSpy clicked(&toolbar, &tallowin::BannerToolbar::buttonClicked);
        for (int number = 1; number <= 3; ++number) {
            // Buttons are numbered from 1, and each click reports the number of the button under
            // the cursor.
            QTest::mouseClick(&toolbar, Qt::LeftButton, {}, toolbar.ButtonRect(number).center());
            QCOMPARE(clicked.last().first().toInt(), number);
        }
        // Pressed on one button and released on another: no click.
        QTest::mousePress(&toolbar, Qt::LeftButton, {}, toolbar.ButtonRect(1).center());
        QTest::mouseRelease(&toolbar, Qt::LeftButton, {}, toolbar.ButtonRect(2).center());
        QTest::mouseClick(&toolbar, Qt::LeftButton, {}, QPoint(2, 2));
        QCOMPARE(clicked.count(), 3);
        // It paints in every state without trouble.
        toolbar.SetWindowActive(false);
        // A non-null grab shows the toolbar paints in its inactive state too.
        QVERIFY(!toolbar.grab().isNull());
    }
};

QTEST_MAIN(LookTest)
#include "look_test.moc"
