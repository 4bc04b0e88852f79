#include "app/ui/DashboardSidebar.hpp"
#include "app/ui/kit/CollapsibleGroup.hpp"
#include "app/ui/kit/ControlContrastStyle.hpp"
#include "app/ui/kit/DesignColors.hpp"
#include "app/ui/kit/WrappingCheckBox.hpp"
#include "kit/ColorContrast.hpp"
#include "tests/app/QtTestSupport.hpp"
#include "tests/app/kit/KitTestSupport.hpp"

#include <QApplication>
#include <QComboBox>
#include <QHBoxLayout>
#include <QImage>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QStyle>
#include <QStyleFactory>
#include <QToolButton>
#include <QTreeWidgetItem>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

// Every mark of the keyboard focus that the application's style draws stands out at 3:1 from what
// it is drawn on, in the light palette and in a dark one.
namespace corvane::focusRingTests {
namespace {

namespace Colors = ui::DesignColors;

double contrast(const QColor& a, const QColor& b) {
    const auto hex = [](const QColor& color) {
        return HexColor{color.redF(), color.greenF(), color.blueF(), 1};
    };
    return ColorContrast::ratio(hex(a), hex(b));
}

struct Palette {
    const char* name;
    QPalette palette;
};

// The light palette the desktop gives by default (window #EFEFEF, lists and cards white), and the
// dark one of the desktop's dark theme (window #323232, lists and cards #242424).
std::vector<Palette> palettes() {
    const std::unique_ptr<QStyle> fusion(QStyleFactory::create("Fusion"));
    return {{"light", fusion->standardPalette()},
            {"dark", testing::darkPalette(QColor(0x32, 0x32, 0x32), QColor(0x24, 0x24, 0x24))}};
}

// The colours the style rings the focus with, from the palette, against everything they are drawn
// on: the window, the lists and cards, and a selected row's highlight.
TEST(FocusRing, TheStylesFocusColoursStandOutFromWhatTheyAreDrawnOn) {
    for (const auto& [name, palette] : palettes()) {
        SCOPED_TRACE(name);
        const QColor outline = ui::ControlContrastStyle::focusedOutline(palette);
        const QColor onSelection = ui::ControlContrastStyle::focusRing(palette, Colors::accent(palette));
        for (const QColor& ground : {Colors::background(palette), Colors::secondaryBackground(palette)}) {
            EXPECT_GE(contrast(outline, ground), ui::ControlContrastStyle::minimumContrast)
                << outline.name().toStdString() << " on " << ground.name().toStdString();
            EXPECT_GE(contrast(onSelection, ground), ui::ControlContrastStyle::minimumContrast)
                << onSelection.name().toStdString() << " on " << ground.name().toStdString();
        }
        EXPECT_GE(contrast(onSelection, Colors::accent(palette)), ui::ControlContrastStyle::minimumContrast)
            << onSelection.name().toStdString() << " on the selection "
            << Colors::accent(palette).name().toStdString();
    }
}

// Each kind of control that takes the keyboard focus in the application, drawn by its style
// without and then with the focus (moved by the keyboard) on the window's background and on a
// card's: at least a ring's length of pixels that did not stand out from the background without
// the focus stands out at 3:1 with it.
TEST(FocusRing, EveryControlThatTakesTheKeyboardShowsItAtThreeToOne) {
    testing::OffscreenApplication qt;
    ui::ControlContrastStyle::install(*qApp);
    const struct {
        const char* name;
        std::function<QWidget*(QWidget&)> make;
    } controls[] = {
        {"button", [](QWidget& parent) { return new QPushButton("Review", &parent); }},
        {"default button",
         [](QWidget& parent) {
             auto* button = new QPushButton("Approve message", &parent);
             button->setDefault(true);
             return button;
         }},
        {"group header",
         [](QWidget& parent) {
             auto* group =
                 new ui::CollapsibleGroup("Connection details", std::make_unique<QWidget>(), &parent);
             return static_cast<QWidget*>(&group->header());
         }},
        {"open group header",
         [](QWidget& parent) {
             auto* group =
                 new ui::CollapsibleGroup("Polling & approval timing", std::make_unique<QWidget>(), &parent);
             group->setExpanded(true);
             return static_cast<QWidget*>(&group->header());
         }},
        {"disclosure arrow",
         [](QWidget& parent) {
             auto* arrow = new QToolButton(&parent);
             arrow->setCheckable(true);
             arrow->setAutoRaise(true);
             arrow->setArrowType(Qt::RightArrow);
             return arrow;
         }},
        {"check box", [](QWidget& parent) { return new ui::WrappingCheckBox("Open at login", &parent); }},
        {"field", [](QWidget& parent) { return new QLineEdit(&parent); }},
        {"number field", [](QWidget& parent) { return new QSpinBox(&parent); }},
        {"list of choices",
         [](QWidget& parent) {
             auto* choices = new QComboBox(&parent);
             choices->addItem("All");
             return choices;
         }},
        {"text preview",
         [](QWidget& parent) {
             auto* preview = new QPlainTextEdit(&parent);
             preview->setReadOnly(true);
             preview->setPlainText("{\"hooks\": {}}");
             return preview;
         }},
        {"sidebar",
         [](QWidget& parent) {
             auto* sidebar = new ui::DashboardSidebar(&parent);
             sidebar->setHeaderHidden(true);
             sidebar->addTopLevelItem(new QTreeWidgetItem(QStringList{"Overview"}));
             sidebar->addTopLevelItem(new QTreeWidgetItem(QStringList{"Activity"}));
             sidebar->setCurrentItem(sidebar->topLevelItem(0));
             return sidebar;
         }},
    };
    for (const auto& [paletteName, palette] : palettes()) {
        std::vector<QImage> shown; // for review: each control with the focus, on the window
        for (const QPalette::ColorRole ground : {QPalette::Window, QPalette::Base}) {
            for (const auto& control : controls) {
                SCOPED_TRACE(std::string(paletteName) +
                             (ground == QPalette::Window ? " window, " : " card, ") + control.name);
                QWidget window;
                window.setPalette(palette);
                window.setBackgroundRole(ground);
                window.setAutoFillBackground(true);
                auto* layout = new QHBoxLayout(&window);
                auto* before = new QPushButton("Before", &window); // where the focus comes from
                layout->addWidget(before);
                QWidget* widget = control.make(window);
                layout->addWidget(widget->parentWidget() == &window ? widget : widget->parentWidget());
                window.resize(420, 90);
                window.show();
                QApplication::setActiveWindow(&window);
                before->setFocus(Qt::TabFocusReason);
                QApplication::processEvents();
                const QImage unfocused = widget->grab().toImage();
                // As Tab moves it: the window shows the focus from then on.
                widget->setFocus(Qt::TabFocusReason);
                window.setAttribute(Qt::WA_KeyboardFocusChange);
                widget->update();
                QApplication::processEvents();
                ASSERT_TRUE(widget->hasFocus());
                const QImage focused = widget->grab().toImage();

                // The pixels that stand out from the background only with the focus: the text,
                // which stands out either way, is no mark of the focus, however a wash behind it
                // tints its edges.
                const QColor background = palette.color(ground);
                const auto standsOut = [&](const QColor& pixel) {
                    return contrast(pixel, background) >= ui::ControlContrastStyle::minimumContrast;
                };
                int standingOut = 0;
                for (int y = 0; y < focused.height(); ++y) {
                    for (int x = 0; x < focused.width(); ++x) {
                        if (standsOut(focused.pixelColor(x, y)) && !standsOut(unfocused.pixelColor(x, y)))
                            ++standingOut;
                    }
                }
                // A ring round a part of the control at least 10 pixels square.
                EXPECT_GE(standingOut, 40) << widget->width() << "x" << widget->height();
                if (ground == QPalette::Window)
                    shown.push_back(window.grab().toImage());
            }
        }
        int height = 0;
        for (const QImage& image : shown)
            height += image.height();
        QPixmap strip(shown.front().width(), height);
        QPainter painter(&strip);
        int top = 0;
        for (const QImage& image : shown) {
            painter.drawImage(0, top, image);
            top += image.height();
        }
        painter.end();
        testing::saveImage(strip, std::string("focus-rings-") + paletteName);
    }
}

} // namespace
} // namespace corvane::focusRingTests
