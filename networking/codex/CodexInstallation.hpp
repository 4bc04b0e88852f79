#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace corvane {

// The files that a codex executable runs with, found from its path with every link resolved:
// - a tool packaged inside an app (its path ends with "/Contents/Resources/codex-cli/bin/codex")
//   runs with a companion program, "CodexCLI.app/Contents/MacOS/codex" in its "codex-cli" folder;
// - the script of npm's package "@openai/codex" (the "bin/codex.js" its manifest names as
//   `codex`, which npm links as "codex") only starts the native program of the platform's own
//   package, "@openai/codex-<platform>", that Node finds from the script's folder up (or the
//   package's "vendor" folder);
// - any other tool is the file itself.
struct CodexInstallation {
    enum class Form { single, packaged, npm };

    Form form = Form::single;
    std::filesystem::path executable; // the executable, links resolved
    // The program that the executable starts, or runs beside.
    struct Partner {
        std::filesystem::path path;     // as it is reached from the executable's folder, links kept
        std::filesystem::path resolved; // links resolved
    };
    // The companion (packaged) or the native program (npm); nothing when it is missing, not an
    // executable regular file, or a companion whose links lead out of its folder.
    std::optional<Partner> partner;
    std::string npmVersion; // the version in npm's manifest; empty for the other forms

    // The installation that `resolved` (an executable's path, links resolved) belongs to. Reads
    // npm's manifest and looks for the partner; throws nothing.
    static CodexInstallation of(const std::filesystem::path& resolved);
};

} // namespace corvane
