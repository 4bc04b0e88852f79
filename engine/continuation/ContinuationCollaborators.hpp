#pragma once

#include "domain/agent/CodexThreadState.hpp"
#include "domain/agent/ConversationRef.hpp"
#include "domain/core/Uuid.hpp"
#include "domain/work/ContinuationConfiguration.hpp"
#include "domain/work/ContinuationScan.hpp"
#include "engine/continuation/AttachedWorkQueue.hpp"

#include <boost/asio/awaitable.hpp>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

class AccountRoutingEngine;

// What the continuation engine reaches the outside world through. `admit` and `prepare` may be
// empty (no admission, no preparation); so may `workQueue` and `routing`. The runtime passes true
// for both flags.
struct ContinuationCollaborators {
    // Reads every observed conversation.
    using Scan = std::function<boost::asio::awaitable<ContinuationScan>(ContinuationConfiguration)>;
    // Reads one conversation by its key.
    using Read =
        std::function<boost::asio::awaitable<CodexThreadState>(ConversationRef, ContinuationConfiguration)>;
    // Hands a message to a conversation: the delivery itself. The account that `admit` admitted
    // for this send, if any, goes with it, so that the delivery does not ask for it again.
    using Queue = std::function<boost::asio::awaitable<void>(ConversationRef, std::string,
                                                             ContinuationConfiguration, std::optional<Uuid>)>;
    // Readies a conversation before a delivery.
    using Prepare = std::function<boost::asio::awaitable<void>(ConversationRef, ContinuationConfiguration)>;
    // Asks for the admission of a resume on the conversation's account, given the conversation and
    // what was last read of it; the id, if any, names the account reservation.
    using Admit = std::function<boost::asio::awaitable<std::optional<Uuid>>(
        ConversationRef, CodexThreadState, std::string, ContinuationConfiguration)>;
    // Why the conversation's tool cannot be given the message at all, in one sentence; nothing
    // when it can. Asked when the owner sends or schedules a message, so that one that could never
    // go is refused then, not retried at every cycle.
    using MessageRefusal =
        std::function<std::optional<std::string>(const ConversationRef& thread, std::string_view message)>;
    // Makes each workspace canonical, in order. It looks at the files, so it runs off the engine's
    // strand (on the blocking executor) and is awaited there.
    using CanonicalWorkspaces =
        std::function<boost::asio::awaitable<std::vector<std::string>>(std::vector<std::string>)>;

    Scan scan;
    Read read;
    Queue queue;
    std::shared_ptr<AttachedWorkQueue> workQueue{};
    Admit admit{};
    std::shared_ptr<AccountRoutingEngine> routing{}; // only held, for the due dispatch
    // Automatic resumes of desktop conversations wait while the desktop is not interactive.
    bool requiresInteractiveDesktop = true;
    // Automatic messages to Codex desktop conversations carry the dispatch marker.
    bool stampsAutomaticDesktopMessages = true;
    Prepare prepare{};
    MessageRefusal refusesMessage{};           // empty: every message can be given
    CanonicalWorkspaces canonicalWorkspaces{}; // empty: workspaces are compared as written
};

} // namespace corvane
