#pragma once

#include "domain/worker/WorkerSnapshot.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace corvane {

// What the file system says of the Codex setup of one configuration, looked at off the interface
// thread: the codex executable the connection setup finds for the configured override (or why it
// finds none), the Codex home with its links resolved, the form account contexts keep, and
// whether the home's app-server daemon takes connections. It is looked at whether or not Codex
// resuming is on, so that the setup can be checked before it is.
struct CodexSetupFacts {
    std::string selection; // the executable override looked at; empty: found without one
    std::string home;      // the Codex home looked at, as configured
    std::optional<std::string> executable{};
    std::string problem{}; // why no executable was found, when none was
    std::string canonicalHome{};
    bool daemonAnswers = false;

    friend bool operator==(const CodexSetupFacts&, const CodexSetupFacts&) = default;
};

// The block "Codex on this computer" at the top of "Connection details": what a user needs to see
// to make the Codex road work here. The executable found, or why none is; the Codex home; whether
// the app-server daemon answers; the account read for the home; and whether its billing is
// confirmed as included only. A row that needs the user carries what to do. The daemon row takes
// the worker's word when its last scan asked the daemon, and the facts' otherwise (resuming off,
// paused): the worker asks nothing of the daemon then. Pure: made from the worker's snapshot and
// the facts looked up for its configuration.
struct CodexConnectionPresentation {
    static constexpr std::string_view title = "Codex on this computer";
    static constexpr std::string_view notKnown = "Not known yet";
    static constexpr std::string_view signInNote =
        "Sign in to Codex with a paid ChatGPT plan (\"codex login\"); Corvane reads the account through the "
        "Codex CLI";
    static constexpr std::string_view confirmBillingNote =
        "Confirm included-only billing for this account on the Accounts page";

    struct Row {
        std::string title;
        std::string value;
        std::optional<std::string> note{}; // what to do
        bool needsAttention = false;

        friend bool operator==(const Row&, const Row&) = default;
    };

    Row executable;
    Row home;
    Row daemon;
    Row account;
    Row billing;

    // Facts looked up for another configuration than the snapshot's count as not looked up yet.
    static CodexConnectionPresentation make(const std::optional<WorkerSnapshot>& snapshot,
                                            const std::optional<CodexSetupFacts>& facts);

    friend bool operator==(const CodexConnectionPresentation&, const CodexConnectionPresentation&) = default;
};

} // namespace corvane
