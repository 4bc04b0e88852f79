#pragma once

#include "domain/hook/CursorProcessIdentity.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace corvane::hook {

// The two Cursor programs that run hooks.
enum class CursorProgram { desktopApp, commandLineAgent };

// Which Cursor program, if any, an executable path belongs to. The desktop app: inside
// "/Cursor.app/" (macOS), or one of its Linux installation places: "/usr/share/cursor/" (the
// Debian and RPM packages), "/opt/Cursor/" or "/opt/cursor/" (unpacked archives), or a running
// AppImage mounted at "/.mount_Cursor…" or "/.mount_cursor…". The command-line agent: inside a
// folder "cursor-agent", or the launcher "~/.local/bin/agent".
std::optional<CursorProgram> cursorProgram(std::string_view executable);

// The Cursor process a hook runs under.
struct CursorAncestor {
    CursorProcessIdentity identity;
    CursorProgram program{};
    std::string executable;

    friend bool operator==(const CursorAncestor&, const CursorAncestor&) = default;
};

// The processes of the system, as far as the ancestor search reads them.
class ProcessTable {
public:
    virtual ~ProcessTable() = default;
    // The process's parent; nothing when its record cannot be read.
    virtual std::optional<pid_t> parentOf(pid_t process) const = 0;
    // The path of the program the process runs, as valid UTF-8; nothing when it cannot be read.
    virtual std::optional<std::string> executableOf(pid_t process) const = 0;
    // The identity of the process that has this id now, read afresh on every call; nothing when
    // no process has the id, when it has ended, or when it cannot be inspected.
    virtual std::optional<CursorProcessIdentity> identityOf(pid_t process) const = 0;
};

// The running system's processes, read from the kernel.
class SystemProcessTable final : public ProcessTable {
public:
    std::optional<pid_t> parentOf(pid_t process) const override;
    std::optional<std::string> executableOf(pid_t process) const override;
    std::optional<CursorProcessIdentity> identityOf(pid_t process) const override;
};

// The nearest Cursor process among the given process (the hook's parent) and its ancestors, at
// most 10 processes in all, never going on to process 1. A process whose identity cannot be read
// is passed over; a process whose record cannot be read ends the search.
std::optional<CursorAncestor> findCursorAncestor(const ProcessTable& processes, pid_t start);

} // namespace corvane::hook
