/*
 * Turns a device number into a name by listing a folder and comparing the number of each character
 * device in it. A process's controlling terminal is named the same way, with the number taken from
 * the process record.
 */
#include "platform/process/TerminalName.hpp"

#include "platform/process/ProcessRecord.hpp"

#include <filesystem>
#include <sys/stat.h>
#include <system_error>

namespace corvane::platform {
namespace {

std::optional<std::string> deviceIn(const std::filesystem::path& folder, dev_t device) {
    std::error_code error;
    for (std::filesystem::directory_iterator entry(folder, error), end; !error && entry != end;
         entry.increment(error)) {
        struct stat status {};
        // lstat looks at the entry itself, so a symbolic link in the folder is not taken for the
        // device it leads to.
        if (::lstat(entry->path().c_str(), &status) == 0 && S_ISCHR(status.st_mode) &&
            status.st_rdev == device)
            return entry->path().lexically_relative("/dev").string();
    }
    return std::nullopt;
}

} // namespace

std::optional<std::string> characterDeviceName(dev_t device) {
    // Pseudo-terminals, where nearly every terminal session runs, come first.
    if (auto name = deviceIn("/dev/pts", device))
        return name;
    return deviceIn("/dev", device);
}

std::optional<std::string> controllingTerminalName(pid_t pid) {
    const auto record = processRecord(pid);
    if (!record || record->terminal == 0)
        return std::nullopt;
    return characterDeviceName(record->terminal);
}

} // namespace corvane::platform
