#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

class QApplication;
class QColor;
class QImage;
class QPixmap;
class QString;
class QWidget;

// What widget tests share: a Qt application on the offscreen platform, so that no test needs or
// touches a display, and the folder where they leave screenshots for review. Qt stays out of this
// header: its keyword macros would clash with names in the headers included after it.
namespace corvane::testing {

class OffscreenApplication {
public:
    OffscreenApplication();
    ~OffscreenApplication();
    OffscreenApplication(const OffscreenApplication&) = delete;
    OffscreenApplication& operator=(const OffscreenApplication&) = delete;

private:
    int argc_ = 1;
    char name_[18] = "corvane_app_tests";
    char* argv_[2] = {name_, nullptr};
    std::unique_ptr<QApplication> application_;
};

// Saves the widget as it is drawn now, as "<name>.png" in the build's screenshot folder.
void saveScreenshot(QWidget& widget, const std::string& name);
// The same, drawn as a screen of that many pixels to each of the widget's units shows it: 2 for
// twice the scale, where the widget is laid out in the same units over a screen of half the size.
void saveScreenshot(QWidget& widget, const std::string& name, double pixelRatio);
// Saves the picture as "<name>.png" in the same folder.
void saveImage(const QPixmap& picture, const std::string& name);

// How many pixels of the picture are at least half covered, and whether every one of them has the
// colour (up to rounding where a pixel is partly covered): whether a symbol is drawn in it.
std::pair<int, bool> inkOf(const QImage& picture, const QColor& color);

// The lines a widget that shows selectable text (a label, a text view) draws at its width now, as
// they read on screen: without the characters that draw nothing (word joiners).
std::vector<std::string> drawnLines(QWidget& widget);
// What the user copies of that text with the keyboard: Select All, then Copy.
std::string copiedWithKeys(QWidget& widget);
// The words of the lines, in order: the same as the text's words where its lines break only at
// its spaces, never inside a word.
std::vector<std::string> wordsOf(const std::vector<std::string>& lines);

// The text a tool tip shows, as Qt shows it: as rich text where the tip reads as rich text,
// otherwise as it is.
std::string shownToolTip(const QString& tip);

} // namespace corvane::testing
