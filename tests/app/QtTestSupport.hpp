#pragma once

#include <QApplication>
#include <QPixmap>
#include <QWidget>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>

// What widget tests share: a Qt application on the offscreen platform, so that no test needs or
// touches a display, and the folder where they leave screenshots for review.
namespace corvane::testing {

class OffscreenApplication {
public:
    OffscreenApplication()
        : application_((::setenv("QT_QPA_PLATFORM", "offscreen", 1), argc_), argv_) {}

    QApplication& application() { return application_; }

private:
    int argc_ = 1;
    char name_[18] = "corvane_app_tests";
    char* argv_[2] = {name_, nullptr};
    QApplication application_;
};

// Saves the widget as it is drawn now, as "<name>.png" in the build's screenshot folder.
inline void saveScreenshot(QWidget& widget, const std::string& name) {
    const std::filesystem::path folder = CORVANE_SCREENSHOTS_DIR;
    std::filesystem::create_directories(folder);
    const auto file = folder / (name + ".png");
    EXPECT_TRUE(widget.grab().save(QString::fromStdString(file.string()), "PNG")) << file;
}

} // namespace corvane::testing
