#pragma once

#include "domain/agent/CodexWorkState.hpp"
#include "domain/core/Date.hpp"
#include "domain/core/PathCanonicaliser.hpp"
#include "domain/core/Uuid.hpp"
#include "domain/routing/AccountContext.hpp"

#include <boost/describe/class.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

// The receipt of one staged Codex desktop chat: a new chat the Codex desktop app is asked to
// open in a workspace on one account, carrying the staging prompt `message`, which the agent must
// answer with `reply`. A receipt is made, then opened (`openedAt`), then staged
// (`stagedConversationID`) or failed (`issue`).
struct CodexDesktopPreparation {
    static constexpr std::string_view message =
        "Reply exactly CORVANE-DESKTOP-STAGED. Use no tools and do no other work.";
    static constexpr std::string_view reply = "CORVANE-DESKTOP-STAGED";

    Uuid id;
    Uuid accountID; // the account context the chat is prepared for
    std::string nativeAccountID;
    std::string home; // the account's data root
    std::uint32_t owner = 0;
    std::string executable;
    std::string workspace;
    std::string fingerprint;                          // stored as given
    std::string appVersion;                           // stored as given
    Date date;                                        // when the preparation was made
    std::vector<std::string> baselineConversationIDs; // the conversations that existed by then
    std::optional<Date> openedAt{};
    std::optional<std::string> stagedConversationID{};
    std::optional<std::string> issue{}; // why the preparation failed

    // A new receipt for the account: its id, native account id, data root, owner and executable
    // are copied, and the workspace is made canonical (which changes only a path beginning with
    // "/").
    static CodexDesktopPreparation make(const Uuid& id, const AccountContext& account,
                                        std::string_view workspace, std::string fingerprint,
                                        std::string appVersion,
                                        std::vector<std::string> baselineConversationIDs, Date date,
                                        const PathCanonicaliser& canonical);

    // Whether the observed conversation is this receipt's staged chat: the receipt is opened and
    // not yet staged; the conversation stopped natively (`nativeStopped`), completed and is a new
    // Codex desktop conversation of the same account and workspace; its final response is
    // `reply`; and its latest turn carries `message`, started between 1 s before `date` and
    // `now`.
    bool accepts(const CodexWorkState& state, bool nativeStopped, Date now) const;

    friend bool operator==(const CodexDesktopPreparation&, const CodexDesktopPreparation&) = default;
};
BOOST_DESCRIBE_STRUCT(CodexDesktopPreparation, (),
                      (id, accountID, nativeAccountID, home, owner, executable, workspace, fingerprint,
                       appVersion, date, baselineConversationIDs, openedAt, stagedConversationID, issue))

} // namespace corvane
