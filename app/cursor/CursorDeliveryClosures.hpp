#pragma once

#include "domain/agent/AgentTargetIdentity.hpp"
#include "domain/core/Uuid.hpp"
#include "domain/cursor/CursorSessionObservation.hpp"
#include "engine/cursor/CursorBackendClosures.hpp"
#include "storage/cursor/CursorRegistry.hpp"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace corvane {

class CursorDesktopDriver;
class TerminalScripting;

// The submission of a message to the iTerm2 session in which a Cursor command-line chat waits at
// its usage-limit prompt: a bracketed paste and Return, typed only while the session still shows
// what was checked. Runs on its caller's executor; the terminal serialises its own scripts.
struct CursorTerminalDelivery {
    static constexpr std::string_view notShowing =
        "The original Cursor terminal prompt is not qualified or is no longer showing";
    static constexpr std::string_view changed = "Cursor terminal changed before submission";
    static constexpr std::string_view pasteStart = "\x1b[200~";
    static constexpr std::string_view pasteEnd = "\x1b[201~";
    // The session's last non-blank lines that must still show the prompt when the text is typed.
    static constexpr int checkedLines = 30;

    std::shared_ptr<TerminalScripting> terminal; // none: nothing can be delivered
    // Whether the reading of Cursor's usage-limit prompt is qualified. It is not in this release, so
    // every delivery ends at the screen check and nothing is typed.
    bool qualified = false;

    // Fails with CodexQueueError (couldNotRun) before typing anything when the session is unknown,
    // gone or not showing the prompt, and after the check when the screen changed before the text
    // was typed; the terminal's own errors pass unchanged.
    boost::asio::awaitable<void> operator()(CursorSessionObservation observation, std::string text) const;

    // The bytes typed for a message: the paste brackets around the text. The text loses every
    // control character but tab and line feed first (C0, DEL and C1, and bytes that are not UTF-8):
    // an escape inside it could end the paste early and have the rest typed as keystrokes.
    static std::string bracketedPaste(std::string_view text);
};

// The closures through which the Cursor execution backend reaches Cursor's desktop app (through
// the desktop driver, which lives on the main thread) and Cursor's terminal sessions, and the one
// through which the driver reads the recorded text of a dispatch.
struct CursorDeliveryClosures {
    // Recorded texts are given only for intents made against this Cursor version.
    static constexpr std::string_view recordedVersion = "3.29.9";

    // The message recorded for the intent and exact target, marked with the intent's dispatch
    // line unless it already carries one; nothing when the registry cannot be read, the target's
    // account is not the authorised one, no such intent exists or it was made against another
    // Cursor version. Never throws.
    static std::optional<std::string> recordedDispatchText(const CursorRegistry& registry,
                                                           const Uuid& intentID,
                                                           const AgentTargetIdentity& identity);

    // The desktop probe, the desktop delivery, the usage refreshes and reading, and desktop chat
    // creation through the driver on `main` (each resumes its caller on the caller's executor), and
    // the terminal delivery. A chat creation that fails before Cursor's create control was pressed
    // is CursorDesktopCreationFailure (notPressed) with the cause's text; after the press the
    // driver's error passes unchanged.
    static CursorBackendClosures backendClosures(std::shared_ptr<CursorDesktopDriver> driver,
                                                 boost::asio::any_io_executor main,
                                                 CursorTerminalDelivery terminal);
};

} // namespace corvane
