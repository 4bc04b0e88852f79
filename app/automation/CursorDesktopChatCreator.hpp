#pragma once

#include "app/automation/CursorDesktopDriverState.hpp"
#include "app/automation/CursorElementReader.hpp"
#include "app/automation/CursorTargetResolver.hpp"
#include "domain/agent/AgentTargetIdentity.hpp"
#include "domain/cursor/CursorDesktopPreparation.hpp"

#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <memory>

namespace corvane {

// Chat creation: one new local chat next to a verified source chat, made with a single checked
// press of Cursor's "New Chat" control. Everything that can be proved is proved before the press
// with nothing waiting in between; the caller's flag is set just before it; and afterwards only a
// new conversation that can be tied to this preparation is accepted. Anything that cannot be
// proved after the press asks for reconciliation and is never pressed again.
class CursorDesktopChatCreator {
public:
    CursorDesktopChatCreator(const CursorDesktopDriverState& state, const CursorElementReader& elements,
                             const CursorTargetResolver& targets);

    // Opens the chat and returns the source identity with the new conversation. `generation` is
    // the suspension generation the caller read when it began; `pressed` (never null), shared with
    // the caller and false on entry, is set immediately before the press. After the press the new
    // chat is looked for every 0.15 s for 3 s. A failure with `pressed` set is never repeated.
    boost::asio::awaitable<AgentTargetIdentity> create(CursorDesktopPreparation preparation,
                                                       std::uint64_t generation,
                                                       std::shared_ptr<bool> pressed) const;

private:
    const CursorDesktopDriverState& state_;
    const CursorElementReader& elements_;
    const CursorTargetResolver& targets_;
};

} // namespace corvane
