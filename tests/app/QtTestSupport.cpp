#include "tests/app/QtTestSupport.hpp"

#include "tests/support/BuildPaths.hpp"

#include <QApplication>
#include <QColor>
#include <QImage>
#include <QPixmap>
#include <QString>
#include <QTextDocument>
#include <QWidget>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>

namespace corvane::testing {

OffscreenApplication::OffscreenApplication() {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    application_ = std::make_unique<QApplication>(argc_, argv_);
}

OffscreenApplication::~OffscreenApplication() = default;

void saveScreenshot(QWidget& widget, const std::string& name) {
    saveImage(widget.grab(), name);
}

void saveScreenshot(QWidget& widget, const std::string& name, double pixelRatio) {
    QPixmap picture(widget.size() * pixelRatio);
    picture.setDevicePixelRatio(pixelRatio);
    picture.fill(Qt::transparent);
    widget.render(&picture);
    saveImage(picture, name);
}

void saveImage(const QPixmap& picture, const std::string& name) {
    const std::filesystem::path folder = screenshotsFolder();
    std::filesystem::create_directories(folder);
    const auto file = folder / (name + ".png");
    EXPECT_TRUE(picture.save(QString::fromStdString(file.string()), "PNG")) << file;
}

std::pair<int, bool> inkOf(const QImage& picture, const QColor& color) {
    int count = 0;
    bool inColour = true;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x) {
            const QColor pixel = picture.pixelColor(x, y);
            if (pixel.alpha() < 128)
                continue;
            ++count;
            inColour = inColour && std::abs(pixel.red() - color.red()) <= 2 &&
                       std::abs(pixel.green() - color.green()) <= 2 &&
                       std::abs(pixel.blue() - color.blue()) <= 2;
        }
    return {count, inColour};
}

std::string shownToolTip(const QString& tip) {
    if (!Qt::mightBeRichText(tip))
        return tip.toStdString();
    QTextDocument shown;
    shown.setHtml(tip);
    return shown.toPlainText().toStdString();
}

} // namespace corvane::testing
