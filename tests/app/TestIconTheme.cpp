/*
 * Writes a small icon theme into a temporary folder and makes it the application's theme, to which
 * a test then adds single-colour PNG icons.
 */
#include "tests/app/TestIconTheme.hpp"

#include <QColor>
#include <QIcon>
#include <QImage>
#include <QString>
#include <filesystem>
#include <fstream>
#include <string>

namespace corvane::testing {
namespace {

constexpr const char* themeName = "corvane-test";

} // namespace

TestIconTheme::TestIconTheme() {
    std::filesystem::create_directories(folder_ / themeName / "24x24/actions");
    // The stream is a temporary and closes at the end of this statement, so the index is complete
    // on disk before the theme is selected by name below.
    std::ofstream(folder_ / themeName / "index.theme") << "[Icon Theme]\n"
                                                          "Name=Corvane test\n"
                                                          "Directories=24x24/actions\n"
                                                          "\n"
                                                          "[24x24/actions]\n"
                                                          "Size=24\n"
                                                          "Type=Scalable\n"
                                                          "MinSize=8\n"
                                                          "MaxSize=512\n";
    QIcon::setThemeSearchPaths({QString::fromStdString(folder_.path().string())});
    QIcon::setFallbackSearchPaths({});
    QIcon::setThemeName(QString::fromLatin1(themeName));
}

TestIconTheme::~TestIconTheme() {
    // The body runs before folder_ is destroyed, so the theme name is reset while the theme's
    // files still exist.
    QIcon::setThemeName(QString());
}

void TestIconTheme::add(const char* name, const QColor& color) {
    QImage icon(24, 24, QImage::Format_ARGB32);
    icon.fill(color);
    icon.save(QString::fromStdString(
        (folder_ / themeName / "24x24/actions" / (std::string(name) + ".png")).string()));
    QIcon::setThemeName(QString::fromLatin1(themeName)); // forgets what was looked up before
}

} // namespace corvane::testing
