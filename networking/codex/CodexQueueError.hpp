#pragma once

#include "domain/core/Error.hpp"
#include "networking/codex/CodexConnectionIssue.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace corvane {

// Why handing a message to an agent's command-line tool failed, with the sentence the user is
// shown. Apart from `setup`, the cases say nothing about which tool ran, so other integrations
// carry their own failures in them too: `couldNotRun` for a step held or refused before anything
// irreversible happened, `rejected` where the caller must reconcile instead of trying again.
// Two errors are equal when they have the same case and the same payload.
class CodexQueueError : public Error {
public:
    enum class Kind {
        setup,          // no usable codex executable; carries the connection issue
        couldNotRun,    // the tool could not be started; carries a detail
        rejected,       // the tool answered with a failure; carries its own words
        timedOut,       // the tool did not finish in time: the message may have been queued
        unconfirmed,    // the tool ran but its outcome could not be learnt; carries a detail
        threadNotFound, // the tool knows no conversation of that id or name
    };

    static CodexQueueError setup(const CodexConnectionIssue& issue);
    static CodexQueueError setup(CodexConnectionIssue::Kind issue);
    // "Could not start codex: " followed by the detail. `lasting` marks a tool that could not be
    // started for a reason that does not pass by itself (an argument it cannot be given): starting
    // it again changes nothing.
    static CodexQueueError couldNotRun(const std::string& detail, bool lasting = false);
    // The same, the sentence begun with `lead` instead, for a tool other than codex.
    static CodexQueueError couldNotRun(std::string_view lead, const std::string& detail, bool lasting);
    // The detail itself; an empty detail reads "codex queue failed with no further detail.".
    static CodexQueueError rejected(const std::string& detail);
    static CodexQueueError timedOut();
    // The tool was started, so it may have queued the message, but what it did could not be
    // learnt (its log could not be read, or waiting for it failed): the delivery is uncertain.
    static CodexQueueError unconfirmed(const std::string& detail);
    static CodexQueueError threadNotFound();

    Kind kind() const noexcept { return kind_; }
    // The connection issue of `setup`; nothing for the other cases.
    std::optional<CodexConnectionIssue::Kind> issue() const { return issue_; }
    // The detail of `couldNotRun`, `rejected` and `unconfirmed`; empty for the other cases.
    const std::string& detail() const noexcept { return detail_; }
    // Whether a `couldNotRun` will not pass by itself; false for the other cases.
    bool lasting() const noexcept { return lasting_; }

    friend bool operator==(const CodexQueueError& a, const CodexQueueError& b) {
        // The connection issue of `setup` is told by its sentence, which may name a path.
        return a.kind_ == b.kind_ && a.issue_ == b.issue_ && a.detail_ == b.detail_ &&
               a.lasting_ == b.lasting_ && (a.kind_ != Kind::setup || std::string_view(a.what()) == b.what());
    }

private:
    CodexQueueError(Kind kind, const std::string& sentence, std::optional<CodexConnectionIssue::Kind> issue,
                    std::string detail, bool lasting = false);

    Kind kind_;
    std::optional<CodexConnectionIssue::Kind> issue_;
    std::string detail_;
    bool lasting_;
};

} // namespace corvane
