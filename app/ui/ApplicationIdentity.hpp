#pragma once

#include <QIcon>
#include <string_view>

namespace corvane::ui {

// How the desktop knows the application. The installed desktop entry "corvane.desktop" names the
// same values: its StartupWMClass is windowClass, its Icon is iconName.
struct ApplicationIdentity {
    // The class of the application's windows (WM_CLASS), by which a launcher finds its entry.
    static constexpr std::string_view windowClass = "Corvane";
    // The desktop entry's name without ".desktop"; on Wayland the application's id.
    static constexpr std::string_view desktopEntry = "corvane";
    // The application's icon in the icon theme.
    static constexpr std::string_view iconName = "corvane";

    // The icon: the theme's, once installed, otherwise the program's own drawing.
    static QIcon icon();
    // The application's icon drawn `size` pixels square: a white shield with a check mark on a
    // blue tile.
    static QImage drawnIcon(int size);
    // Gives the running application these names and its icon; call after the QApplication exists.
    static void apply();
};

} // namespace corvane::ui
