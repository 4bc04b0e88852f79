#pragma once

#include "engine/cursor/CursorTerminal.hpp"

#include <memory>
#include <string>
#include <string_view>

namespace corvane {

class TerminalScripting;

// The submission of a message to the iTerm2 session in which a Cursor command-line chat waits at
// its usage-limit prompt: a bracketed paste and Return, typed only while the session still shows
// what was checked. Runs on its caller's executor; the terminal serialises its own scripts.
class CursorTerminalDelivery final : public CursorTerminal {
public:
    static constexpr std::string_view notShowing = CursorTerminal::unavailable;
    static constexpr std::string_view changed = "Cursor terminal changed before submission";
    static constexpr std::string_view pasteStart = "\x1b[200~";
    static constexpr std::string_view pasteEnd = "\x1b[201~";
    // The session's last non-blank lines that must still show the prompt when the text is typed.
    static constexpr int checkedLines = 30;

    // Without a terminal nothing can be delivered. `qualified` says whether the reading of
    // Cursor's usage-limit prompt is qualified. It is not in this release, so every delivery ends
    // at the screen check and nothing is typed.
    explicit CursorTerminalDelivery(std::shared_ptr<TerminalScripting> terminal, bool qualified = false);

    // Fails with CodexQueueError (couldNotRun) before typing anything when the session is unknown,
    // gone or not showing the prompt, and after the check when the screen changed before the text
    // was typed; the terminal's own errors pass unchanged.
    boost::asio::awaitable<void> submit(CursorSessionObservation session, std::string text) override;

    // The bytes typed for a message: the paste brackets around the text. The text loses every
    // control character but tab and line feed first (C0, DEL and C1, and bytes that are not UTF-8):
    // an escape inside it could end the paste early and have the rest typed as keystrokes.
    static std::string bracketedPaste(std::string_view text);

private:
    std::shared_ptr<TerminalScripting> terminal_;
    bool qualified_;
};

} // namespace corvane
