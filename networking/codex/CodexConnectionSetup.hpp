#pragma once

#include "networking/codex/CodexConnectionIssue.hpp"

#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace corvane {

// A codex executable as the connection setup found it: the path that is checked and run, its
// links kept, and its canonical form, links resolved, which names the installation.
struct FoundExecutable {
    std::string path;
    std::string canonical;
    friend bool operator==(const FoundExecutable&, const FoundExecutable&) = default;
};

// The one place that finds and checks the codex command-line executable that the system runs:
// the user's own choice when there is one, otherwise the first usable candidate. Every component
// that starts codex resolves its executable here. The system never installs or updates Codex.
// Resolving looks at files: an engine's strand or the interface thread has it done on the
// blocking executor.
struct CodexConnectionSetup {
    // Absolute paths of codex executables, in the order they are tried.
    std::vector<std::string> candidates;

    // Where the Codex and ChatGPT apps carry their codex executable, for apps installed in these
    // folders: for each folder, for each app ("Codex", then "ChatGPT"), each in-app path in turn.
    // Pure path logic: no file is looked at and nothing is removed.
    static std::vector<std::string> bundleCandidates(const std::vector<std::string>& applicationFolders);

    // The usual setup, built afresh on every call without looking at any file: "codex" in each
    // absolute folder of PATH, in order (where the command-line tool is installed on Linux), then
    // the bundle candidates of "/Applications" and of the "Applications" folder in the user's home.
    static CodexConnectionSetup current();

    // The executable to run. A selection (trimmed of white space and line breaks) that is not
    // empty must itself be usable: the Codex or ChatGPT app, the launcher in its "MacOS" folder
    // (either gives the app's first in-app executable that exists), or a file named exactly
    // "codex" that is, after its links are followed, an executable regular file; it is never
    // replaced by a candidate. An empty selection gives the first usable candidate. Usable also
    // means that no one but the user and root could change it: not the file, nor the program it
    // starts (npm's native program, an app's companion, the interpreter a script's first line
    // starts, found as the kernel and env find it on this process's PATH, which the child is
    // given, and the folders env looks in before it: platform::scriptStartEntries), nor any folder
    // or link on the way to any of them (platform::exposedEntry). The answer is the path standardised by its
    // text, its symbolic links kept, so a link named "codex" runs through the link. Throws
    // CodexConnectionIssue: `wrongExecutable` for a path that is not absolute or names no codex
    // executable; `executableMissing` when nothing is there; `notExecutable`, `folder`,
    // `notRegularFile`, `danglingLink` or `linkLoop` for what is there instead of a program;
    // `changeableByOthers`. Without a usable candidate, the issue of the first candidate that is
    // there but unusable, or else `executableMissing`.
    std::string executable(std::string_view selection) const;
    // What executable() gives, or the issue it would throw, without throwing.
    std::variant<std::string, CodexConnectionIssue> resolve(std::string_view selection) const;
    // What executable() gives, with its canonical form. Throws as executable() does.
    FoundExecutable found(std::string_view selection) const;
};

} // namespace corvane
