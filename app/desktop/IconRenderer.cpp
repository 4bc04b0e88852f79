// Writes the application's icon for the hicolor icon theme: "<size>x<size>/apps/corvane.png" below
// the folder given, at each size given. The build runs it; the install copies the files.
#include "app/ui/ApplicationIdentity.hpp"

#include <QImage>
#include <QString>
#include <cstdio>
#include <filesystem>
#include <string>

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fputs("usage: corvane-icon-renderer FOLDER SIZE...\n", stderr);
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    for (int argument = 2; argument < argc; ++argument) {
        const std::string side = argv[argument];
        const int size = std::stoi(side);
        const std::filesystem::path apps = folder / (side + "x" + side) / "apps";
        std::filesystem::create_directories(apps);
        const std::filesystem::path file =
            apps / (std::string(corvane::ui::ApplicationIdentity::iconName) + ".png");
        if (!corvane::ui::ApplicationIdentity::drawnIcon(size).save(QString::fromStdString(file.string()),
                                                                    "PNG")) {
            std::fprintf(stderr, "corvane-icon-renderer: cannot write %s\n", file.c_str());
            return 1;
        }
    }
    return 0;
}
