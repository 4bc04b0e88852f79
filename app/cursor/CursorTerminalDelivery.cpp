/*
 * Delivers a message by pasting it into a terminal session whose screen has just been read.
 * submit() finds the session that the observation names, takes the continuation markers from its
 * screen, and passes them with the wrapped text to the terminal, which answers whether it typed.
 * Each check that fails throws before the next step starts, so no keys are handed over for a
 * session that did not pass.
 */
#include "app/cursor/CursorTerminalDelivery.hpp"

#include "domain/approval/CursorScreenMatcher.hpp"
#include "domain/approval/ScreenText.hpp"
#include "engine/sources/TerminalScripting.hpp"
#include "networking/codex/CodexQueueError.hpp"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <unicode/utf8.h>
#include <utility>
#include <vector>

namespace corvane {

namespace asio = boost::asio;

namespace {

// Control characters (Unicode's Cc: C0, DEL and C1) other than tab and line feed.
bool isTypedControl(UChar32 character) {
    // These two lie below 0x20, so they must be let through before the range test.
    if (character == '\t' || character == '\n')
        return false;
    return character < 0x20 || (character >= 0x7F && character <= 0x9F);
}

} // namespace

CursorTerminalDelivery::CursorTerminalDelivery(std::shared_ptr<TerminalScripting> terminal, bool qualified)
    : terminal_(std::move(terminal))
    , qualified_(qualified) {}

std::string CursorTerminalDelivery::bracketedPaste(std::string_view text) {
    std::string payload(pasteStart);
    payload.reserve(text.size() + pasteStart.size() + pasteEnd.size());
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    for (std::int32_t offset = 0; offset < length;) {
        const std::int32_t start = offset;
        UChar32 character = 0;
        U8_NEXT(bytes, offset, length, character);
        // U8_NEXT has already moved the offset on, so skipping cannot loop. It gives a negative
        // value for malformed bytes. With the escape dropped, a pasted ESC[201~ is left as the
        // plain text [201~.
        if (character < 0 || isTypedControl(character))
            continue;
        payload.append(
            text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(offset - start)));
    }
    payload.append(pasteEnd);
    return payload;
}

asio::awaitable<void> CursorTerminalDelivery::submit(CursorSessionObservation session, std::string text) {
    const HookContext& context = session.context;
    if (!terminal_ || !context.iTermSessionID || !context.tty)
        throw CodexQueueError::couldNotRun(std::string(notShowing));
    const std::vector<TerminalSession> sessions = co_await terminal_->sessions();
    // Both the id and the tty must match; the same id on another tty counts as not showing.
    const auto shown = std::ranges::find_if(sessions, [&](const TerminalSession& candidate) {
        return candidate.id == *context.iTermSessionID && candidate.tty == context.tty;
    });
    if (shown == sessions.end())
        throw CodexQueueError::couldNotRun(std::string(notShowing));
    const std::optional<std::vector<std::string>> markers =
        CursorScreenMatcher::continuationMarkers(ScreenText(std::string_view(shown->contents)), qualified_);
    if (!markers)
        throw CodexQueueError::couldNotRun(std::string(notShowing));
    const KeySequence keys{.text = bracketedPaste(text), .newline = true};
    // The markers go along so that the last lines can be compared again at typing time, since the
    // screen may have changed since sessions() read it.
    if (!co_await terminal_->send(shown->id, *markers, checkedLines, keys))
        throw CodexQueueError::couldNotRun(std::string(changed));
}

} // namespace corvane
