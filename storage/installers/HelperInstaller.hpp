#pragma once

#include <filesystem>
#include <sys/types.h>

namespace corvane {

// Keeps the installed copy of the hook tool, which the agents' hook entries name, equal to the
// hook tool shipped with the application. The two are compared by content (SHA-256), so any
// difference, an older shipped tool included, replaces the copy; an equal copy is never
// rewritten. The copy is replaced in one rename, so an agent starting the hook at any moment
// finds either the old or the new complete program.
class HelperInstaller {
public:
    // The installed copy's permissions.
    static constexpr mode_t mode = 0755;

    HelperInstaller(std::filesystem::path bundled, std::filesystem::path destination);

    // Whether both files can be read and have equal digests. Writes nothing.
    bool isCurrent() const;

    // Installs a new copy unless the installed one is current; true when it installed one. An
    // unreadable shipped tool fails before anything is written.
    bool installIfNeeded() const;

    const std::filesystem::path& bundled() const { return bundled_; }
    const std::filesystem::path& destination() const { return destination_; }

private:
    std::filesystem::path bundled_;
    std::filesystem::path destination_;
};

} // namespace corvane
