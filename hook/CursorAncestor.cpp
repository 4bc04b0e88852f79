/*
 * Walks up the process tree from a given process and returns the nearest one whose executable path
 * belongs to Cursor. findCursorAncestor drives the search through the ProcessTable it is given,
 * and cursorProgram judges each path by its text alone. SystemProcessTable answers from platform
 * calls and turns each failed reading into nothing, so the search handles missing processes
 * without exceptions.
 */
#include "hook/CursorAncestor.hpp"

#include "domain/text/Utf8.hpp"
#include "platform/process/ProcessExecutable.hpp"
#include "platform/process/ProcessRecord.hpp"
#include "platform/process/ProcessStartTime.hpp"

#include <algorithm>
#include <array>

namespace corvane::hook {
namespace {

constexpr std::array<std::string_view, 3> desktopAppFolders{"/usr/share/cursor/", "/opt/Cursor/",
                                                            "/opt/cursor/"};
constexpr std::array<std::string_view, 3> desktopAppMarkers{"/Cursor.app/", "/.mount_Cursor",
                                                            "/.mount_cursor"};

bool contains(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

} // namespace

std::optional<CursorProgram> cursorProgram(std::string_view executable) {
    const auto startsWith = [&](std::string_view folder) { return executable.starts_with(folder); };
    const auto holds = [&](std::string_view marker) { return contains(executable, marker); };
    // Folders must begin the path, while markers may stand anywhere in it:
    // "/tmp/.mount_CursorX/cursor" matches, "/home/u/opt/Cursor/cursor" does not. A path that also
    // fits the agent's patterns counts as the desktop app, tested first.
    if (std::ranges::any_of(desktopAppMarkers, holds) || std::ranges::any_of(desktopAppFolders, startsWith))
        return CursorProgram::desktopApp;
    if (contains(executable, "/cursor-agent/") || executable.ends_with("/.local/bin/agent"))
        return CursorProgram::commandLineAgent;
    return std::nullopt;
}

std::optional<pid_t> SystemProcessTable::parentOf(pid_t process) const {
    const auto record = platform::processRecord(process);
    if (!record)
        return std::nullopt;
    return record->parent;
}

std::optional<std::string> SystemProcessTable::executableOf(pid_t process) const {
    const auto path = platform::processExecutablePath(process);
    if (!path)
        return std::nullopt;
    // The path ends at its first NUL; without one, find gives npos and substr keeps it whole.
    return text::repairedUtf8(std::string_view(*path).substr(0, path->find('\0')));
}

std::optional<CursorProcessIdentity> SystemProcessTable::identityOf(pid_t process) const {
    const auto started = platform::processStartTime(process);
    if (!started)
        return std::nullopt;
    return CursorProcessIdentity{process, started->seconds, started->microseconds};
}

std::optional<CursorAncestor> findCursorAncestor(const ProcessTable& processes, pid_t start) {
    constexpr int maximumExamined = 10;
    pid_t process = start;
    for (int examined = 1;; ++examined) {
        // Read before the executable, so a process with no readable record ends the search even if
        // it is Cursor itself.
        const auto parent = processes.parentOf(process);
        if (!parent)
            return std::nullopt;
        if (auto executable = processes.executableOf(process)) {
            if (const auto program = cursorProgram(*executable)) {
                if (const auto identity = processes.identityOf(process))
                    return CursorAncestor{*identity, *program, std::move(*executable)};
            }
        }
        // The start counts as the first process, so the tenth is still examined but its parent is
        // not.
        if (*parent <= 1 || examined >= maximumExamined)
            return std::nullopt;
        process = *parent;
    }
}

} // namespace corvane::hook
