#pragma once

#include "domain/agent/AgentExecutionSurface.hpp"
#include "domain/agent/AgentProduct.hpp"
#include "domain/agent/AgentProvider.hpp"
#include "domain/agent/AgentTargetIdentity.hpp"
#include "domain/agent/ConversationRef.hpp"
#include "domain/core/Uuid.hpp"
#include "domain/json/JsonFwd.hpp"

#include <boost/describe/class.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace corvane {

// An enrolled chat that may receive queued work, identified by its `thread`.
struct WorkTarget {
    ConversationRef thread; // written as its key; read as the queue has always read it (`json::Codec`)
    std::optional<std::string> name;
    std::string executable;
    std::string codexHome;
    std::uint32_t owner = 0;
    std::string workspace;
    bool guiQualified = false; // verified to have working GUI tools
    std::optional<AgentTargetIdentity> identity{};
    std::optional<Uuid> accountContextID{};
    std::optional<AgentProduct> product{};
    std::optional<std::string> nativeConversationID{};

    // The identity's surface; else the surface of the native session the thread names; else
    // desktop.
    AgentExecutionSurface executionSurface() const;

    // The identity's provider; else Codex.
    AgentProvider provider() const;

    // The product word of the chat ("Codex", "ChatGPT Work", "Claude Code", ...), from the
    // product or, without one, from the identity's provider. Never the name.
    std::string_view label() const;

    friend bool operator==(const WorkTarget&, const WorkTarget&) = default;
};
BOOST_DESCRIBE_STRUCT(WorkTarget, (),
                      (thread, name, executable, codexHome, owner, workspace, guiQualified, identity,
                       accountContextID, product, nativeConversationID))

namespace json {
// The generic record form, but a `thread` that is no key is read as a Codex conversation named by
// its text (`ConversationRef::fromStoredText`), as the queue's journal rules take it.
template <>
struct Codec<WorkTarget> {
    static Json encode(const WorkTarget& value, const Context& context);
    static WorkTarget decode(const Json& value, const Context& context);
};
} // namespace json

} // namespace corvane
