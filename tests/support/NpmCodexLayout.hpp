#pragma once

#include <filesystem>
#include <string>

namespace corvane::testing {

// The Codex CLI as npm lays it out. The package "@openai/codex" holds its manifest and the script
// "bin/codex.js", which starts the native program of the platform's own package
// ("@openai/codex-linux-x64" and the like, under "vendor/<target>/bin/codex"); npm links "codex" to
// the script: "node_modules/.bin/codex" in a project, "<prefix>/bin/codex" for `npm install -g`,
// whose packages go to "<prefix>/lib/node_modules" with their own dependencies nested inside.
struct NpmCodexLayout {
    std::filesystem::path link;   // the "codex" that npm made: a relative link to the script
    std::filesystem::path script; // the package's "bin/codex.js"
    std::filesystem::path native; // the platform package's native program

    // A project install in `folder` ("node_modules/.bin/codex") of a package of this version whose
    // script runs `program` (copied in as the native program) with its arguments.
    static NpmCodexLayout project(const std::filesystem::path& folder, const std::string& version,
                                  const std::filesystem::path& program);

    // A global install under `prefix` of the package installed in `installed` (a "node_modules"
    // folder, such as the one the set-up made): its manifest and script are copied as npm copies a
    // package, its platform package is linked in where npm nests it, and "<prefix>/bin/codex"
    // links to the script.
    static NpmCodexLayout globalPrefix(const std::filesystem::path& prefix,
                                       const std::filesystem::path& installed);

    // The platform package's name and the target folder inside its "vendor" folder, for this machine.
    static std::string platformPackage();
    static std::string target();
};

} // namespace corvane::testing
