#pragma once

#include "domain/cursor/CursorAXNode.hpp"
#include "domain/cursor/CursorDesktopApprovalMatch.hpp"
#include "domain/cursor/CursorPendingDesktopCommand.hpp"
#include "domain/json/JsonFwd.hpp"
#include "tests/support/FixtureText.hpp"

#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

// Window trees and matcher scenarios written as small JSON fixtures.
namespace corvane::testing {

// The conversation the fixtures' pending requests belong to.
inline constexpr std::string_view fixtureConversation = "6f9619ff-8b86-d011-b42d-00c04fc964ff";

// A window tree from its JSON form. A node is an object with any of "role", "classes", "title",
// "label", "value", "enabled", "handle" and "children"; {"static": text} is a static text showing
// the text and {"button": title} a button with that title (both combine with the other keys).
// Nodes without a "handle" are numbered in depth-first order from `nextHandle`, which moves on.
CursorAXNode axTree(const json::Json& node, std::int64_t& nextHandle);
CursorAXNode axTree(std::string_view jsonText);

// A pending request of the fixture conversation (or "conversation"), from
// {"requestID", "command", "kind"?, "conversation"?, "receivedAt"?}.
CursorPendingDesktopCommand pendingCommand(const json::Json& request);

// One matcher case: the scan, the pending requests, and the answer expected, read from
// tests/fixtures/cursor/matcher/<name>.json.
struct MatcherScenario {
    std::vector<CursorAXNode> windows;
    bool complete = true;
    std::optional<std::string> selectedConversation;
    std::vector<CursorPendingDesktopCommand> pending;
    CursorDesktopApprovalMatch expected;
};
MatcherScenario matcherScenario(std::string_view name);

} // namespace corvane::testing

// Readable answers in test failures.
namespace corvane::cursorDesktopApprovalMatch {
void PrintTo(const Unbound& unbound, std::ostream* out);
void PrintTo(const Ready& ready, std::ostream* out);
void PrintTo(const None& none, std::ostream* out);
} // namespace corvane::cursorDesktopApprovalMatch
