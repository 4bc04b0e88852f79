#include "platform/LoginItem.hpp"

#include "platform/HomeDirectory.hpp"
#include "platform/files/OwnedFile.hpp"
#include "platform/files/PrivateDirectory.hpp"

#include <string>

namespace corvane::platform {
namespace {

// One argument of an entry's Exec key: in double quotes, with the characters the format
// reserves inside quotes escaped, then the value's own escapes, and "%" doubled so that it is
// not taken for a field code.
std::string execArgument(std::string_view argument) {
    std::string quoted = "\"";
    for (const char character : argument) {
        if (character == '"' || character == '`' || character == '$' || character == '\\')
            quoted += '\\';
        quoted += character;
    }
    quoted += '"';
    std::string value;
    for (const char character : quoted) {
        if (character == '\\')
            value += "\\\\";
        else if (character == '%')
            value += "%%";
        else
            value += character;
    }
    return value;
}

} // namespace

AutostartLoginItem::AutostartLoginItem(std::filesystem::path entry, std::filesystem::path program)
    : entry_(std::move(entry))
    , program_(std::move(program)) {}

AutostartLoginItem AutostartLoginItem::standard() {
    return AutostartLoginItem(configHomeDirectory() / "autostart" / "corvane.desktop",
                              std::filesystem::read_symlink("/proc/self/exe"));
}

void AutostartLoginItem::setEnabled(bool enabled) {
    if (!enabled) {
        removeOwnedFile(entry_);
        return;
    }
    const std::string text = "[Desktop Entry]\n"
                             "Type=Application\n"
                             "Name=Corvane\n"
                             "Exec=" +
                             execArgument(program_.native()) + " " + std::string(launchArgument) +
                             "\n"
                             "NoDisplay=true\n"
                             "X-GNOME-Autostart-enabled=true\n";
    createMissingDirectories(entry_.parent_path());
    writeOwnedFileAtomically(entry_, text);
}

} // namespace corvane::platform
