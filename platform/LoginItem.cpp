#include "platform/LoginItem.hpp"

#include "platform/HomeDirectory.hpp"
#include "platform/files/OwnedFile.hpp"
#include "platform/files/PrivateDirectory.hpp"
#include "platform/process/ProcessExecutable.hpp"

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
    return AutostartLoginItem(configHomeDirectory() / "autostart" / "corvane.desktop", runningProgramPath());
}

std::string AutostartLoginItem::execLine() const {
    return "Exec=" + execArgument(program_.native()) + " " + std::string(launchArgument);
}

void AutostartLoginItem::setEnabled(bool enabled) {
    if (!enabled) {
        removeOwnedFile(entry_);
        return;
    }
    const std::string text = "[Desktop Entry]\n"
                             "Type=Application\n"
                             "Name=Corvane\n" +
                             execLine() +
                             "\n"
                             "NoDisplay=true\n"
                             "X-GNOME-Autostart-enabled=true\n";
    createMissingDirectories(entry_.parent_path());
    writeOwnedFileAtomically(entry_, text);
}

bool AutostartLoginItem::isEnabled() const {
    try {
        const auto text = readOwnedFile(entry_, 64 * 1024);
        if (!text)
            return false;
        // One whole line of the entry is our Exec line.
        return ("\n" + *text + "\n").find("\n" + execLine() + "\n") != std::string::npos;
    } catch (const std::exception&) {
        return false; // an entry that cannot be read starts nothing
    }
}

} // namespace corvane::platform
