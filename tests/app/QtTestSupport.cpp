/*
 * Renders widgets to PNG files and reads back what they show, as pixels, lines, words or copied
 * text, so that tests can compare it. An OffscreenApplication must be alive before any widget,
 * pixmap or clipboard is used. Both screenshot functions end in saveImage, and the lines from
 * drawnLines can be passed to wordsOf.
 */
#include "tests/app/QtTestSupport.hpp"

#include "app/ui/kit/SpaceBreaking.hpp"
#include "tests/support/BuildPaths.hpp"

#include <QApplication>
#include <QClipboard>
#include <QColor>
#include <QImage>
#include <QKeySequence>
#include <QPixmap>
#include <QString>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QWidget>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <sstream>

namespace corvane::testing {

OffscreenApplication::OffscreenApplication() {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // Qt chooses its platform while this object is constructed, so the variable must already be
    // set. QApplication keeps referring to argc and argv, hence the members.
    application_ = std::make_unique<QApplication>(argc_, argv_);
}

// Defined here because the unique_ptr needs the complete QApplication, which the header only
// declares.
OffscreenApplication::~OffscreenApplication() = default;

void saveScreenshot(QWidget& widget, const std::string& name) {
    saveImage(widget.grab(), name);
}

void saveScreenshot(QWidget& widget, const std::string& name, double pixelRatio) {
    // A 200 by 100 widget at ratio 2 gets 400 by 200 pixels; the ratio set next makes the painter
    // scale to fill them.
    QPixmap picture(widget.size() * pixelRatio);
    picture.setDevicePixelRatio(pixelRatio);
    // A new pixmap's content is undefined, and the widget may not paint every pixel.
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
    // Stays true when no pixel counts, so check the count as well.
    bool inColour = true;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x) {
            const QColor pixel = picture.pixelColor(x, y);
            if (pixel.alpha() < 128)
                continue;
            ++count;
            // A channel of 100 accepts 98 to 102.
            inColour = inColour && std::abs(pixel.red() - color.red()) <= 2 &&
                       std::abs(pixel.green() - color.green()) <= 2 &&
                       std::abs(pixel.blue() - color.blue()) <= 2;
        }
    return {count, inColour};
}

std::vector<std::string> drawnLines(QWidget& widget) {
    widget.grab(); // laid out at its width, as when it is drawn
    // The document that a selectable label or a text view draws.
    const auto* document = widget.findChild<QTextDocument*>();
    EXPECT_NE(document, nullptr) << "no selectable text";
    std::vector<std::string> lines;
    if (document == nullptr)
        return lines;
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        const QTextLayout* layout = block.layout();
        for (int index = 0; index < layout->lineCount(); ++index) {
            const QTextLine line = layout->lineAt(index);
            // Line positions count the joiners, so the line is cut out before they are removed.
            lines.push_back(
                ui::withoutWordJoiners(block.text().mid(line.textStart(), line.textLength())).toStdString());
        }
    }
    return lines;
}

std::string copiedWithKeys(QWidget& widget) {
    // Without this, a copy that did nothing would return older text.
    QApplication::clipboard()->clear();
    QTest::keySequence(&widget, QKeySequence::SelectAll);
    QTest::keySequence(&widget, QKeySequence::Copy);
    return QApplication::clipboard()->text().toStdString();
}

std::vector<std::string> wordsOf(const std::vector<std::string>& lines) {
    std::vector<std::string> words;
    for (const std::string& line : lines) {
        std::istringstream read(line);
        for (std::string word; read >> word;)
            words.push_back(word);
    }
    return words;
}

std::string shownToolTip(const QString& tip) {
    if (!Qt::mightBeRichText(tip))
        return tip.toStdString();
    QTextDocument shown;
    // Parsing resolves tags and entities: "<b>a &amp; b</b>" reads "a & b".
    shown.setHtml(tip);
    return shown.toPlainText().toStdString();
}

} // namespace corvane::testing
