/*
 * Turns the reason a codex executable was turned down into the sentence the user reads. The public
 * constructor picks a fixed text by kind, while the two factories build one around the path that
 * is exposed, both under changeableByOthers. The text is settled at construction and handed to
 * Error. Equality compares it along with the kind, so rewording a sentence also changes which
 * issues count as equal.
 */
#include "networking/codex/CodexConnectionIssue.hpp"

#include "domain/core/PlatformWording.hpp"

namespace corvane {
namespace {

// Passed alone for a missing executable and as the first of two wordings for the kinds where
// something unusable was found, so an edit here reaches all of them.
constexpr std::string_view noneFound = "No usable Codex CLI was found. Install Codex or ChatGPT in "
                                       "Applications, then reopen Corvane.";

std::string_view sentence(CodexConnectionIssue::Kind kind) {
    switch (kind) {
    case CodexConnectionIssue::executableMissing:
        return platformText(noneFound);
    case CodexConnectionIssue::wrongExecutable:
        return platformText("Choose the Codex or ChatGPT app, or its bundled codex CLI file. The app's MacOS "
                            "launcher is not the Codex CLI.");
    case CodexConnectionIssue::notExecutable:
        return platformText(noneFound,
                            "The codex that was found is not executable: make it so with \"chmod "
                            "u+x\", or reinstall the Codex CLI with \"npm install -g @openai/codex\".");
    case CodexConnectionIssue::folder:
        return platformText(noneFound,
                            "The codex that was found is a folder, not the Codex CLI's program: "
                            "remove it, or choose the codex file that \"command -v codex\" prints.");
    case CodexConnectionIssue::notRegularFile:
        return platformText(noneFound,
                            "The codex that was found is not a regular file but a pipe, socket or device: "
                            "remove it, or choose the codex file that \"command -v codex\" prints.");
    case CodexConnectionIssue::danglingLink:
        return platformText(noneFound,
                            "The codex that was found is a symbolic link to nothing: remove it, or "
                            "reinstall the Codex CLI with \"npm install -g @openai/codex\".");
    case CodexConnectionIssue::linkLoop:
        return platformText(noneFound, "The codex that was found is a loop of symbolic links: remove it, or "
                                       "reinstall the Codex CLI with \"npm install -g @openai/codex\".");
    case CodexConnectionIssue::changeableByOthers:
        // Another user who could change the program would run code as this user whenever it is
        // started unattended.
        return "Corvane does not run a Codex CLI that other users can change: its files, and the folders "
               "and links on their way, must belong to you or root and be writable by their owner alone.";
    }
    // Each enumerator returns inside the switch, so only a value cast from outside the enum gets
    // here; without this line the function would run off its end.
    return "No usable Codex CLI was found.";
}

constexpr std::string_view startsChangeable =
    "Corvane does not run a Codex CLI whose script starts a program that other users can change: ";

// The entry opens one wording and closes the other, and neither ends in a full stop, so callers
// append a clause that begins with a comma and reads well after both.
std::string exposedBy(const std::string& entry, CodexConnectionIssue::Exposure exposure) {
    return exposure == CodexConnectionIssue::Exposure::ownedByOther ? entry + " belongs to another user"
                                                                    : "other users can write " + entry;
}

} // namespace

CodexConnectionIssue::CodexConnectionIssue(Kind kind)
    : Error(std::string(sentence(kind)))
    , kind_(kind) {}

// Must stay non-explicit: the factories return a braced list, which an explicit constructor would
// reject.
CodexConnectionIssue::CodexConnectionIssue(Kind kind, const std::string& sentence)
    : Error(sentence)
    , kind_(kind) {}

CodexConnectionIssue CodexConnectionIssue::changeableInterpreter(const std::string& program,
                                                                 const std::string& exposed,
                                                                 Exposure exposure) {
    std::string text(startsChangeable);
    text += exposedBy(exposed, exposure);
    // With program "/opt/n/node" and exposed "/opt/n" writable by others, the text ends "other
    // users can write /opt/n, on the way to /opt/n/node."; when the program itself is exposed, the
    // tail would only repeat its path.
    if (exposed != program)
        text += ", on the way to " + program;
    return {changeableByOthers, text + "."};
}

CodexConnectionIssue CodexConnectionIssue::changeableSearchFolder(std::string_view name,
                                                                  const std::string& folder,
                                                                  Exposure exposure) {
    // For name "node" and a folder "/opt/n" of another owner, this ends "/opt/n belongs to another
    // user, where "node" is looked for."
    return {changeableByOthers, std::string(startsChangeable) + exposedBy(folder, exposure) + ", where \"" +
                                    std::string(name) + "\" is looked for."};
}

} // namespace corvane
