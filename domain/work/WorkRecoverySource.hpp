#pragma once

#include "domain/agent/ConversationRef.hpp"
#include "domain/core/Date.hpp"
#include "domain/core/Uuid.hpp"

#include <boost/describe/class.hpp>
#include <optional>
#include <string>

namespace corvane {

struct CodexThreadState;

// The failed conversation whose work a recovery task continues.
struct WorkRecoverySource {
    ConversationRef thread; // a Codex conversation, plain or scoped
    std::string failureID;
    std::optional<Date> failedAt;
    std::optional<Uuid> accountContextID;

    // Whether the conversation's current failure is the one this source recovers: the same
    // account context when the source names one, the same conversation (by key, or by UUID
    // through scoped keys when an account context is named), and the same failure id, or, when
    // either id is a "legacy:" one, failure times less than 1 s apart.
    bool matches(const CodexThreadState& conversation) const;

    friend bool operator==(const WorkRecoverySource&, const WorkRecoverySource&) = default;
};
BOOST_DESCRIBE_STRUCT(WorkRecoverySource, (), (thread, failureID, failedAt, accountContextID))

} // namespace corvane
