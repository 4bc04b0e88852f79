/*
 * Turns JSON fixtures into the window trees, pending requests and expected answers that matcher
 * tests compare. matcherScenario reads a whole case: it builds windows with axTree and requests
 * with pendingCommand, then resolves a "ready" answer against those requests. Handles come from
 * one counter passed by reference through the recursion, so document order decides them. The
 * PrintTo overloads put an answer into words.
 */
#include "tests/domain/cursor/CursorAXFixture.hpp"

#include "domain/json/Codec.hpp"

#include <stdexcept>

namespace corvane::testing {
namespace {

// Only a missing key gives nullopt. A key that is present is read as a string, so a fixture leaves
// a field out instead of writing null.
std::optional<std::string> optionalText(const json::Json& node, const char* key) {
    const auto found = node.find(key);
    if (found == node.end())
        return std::nullopt;
    return found->get<std::string>();
}

} // namespace

CursorAXNode axTree(const json::Json& node, std::int64_t& nextHandle) {
    CursorAXNode built;
    // The node takes its number before its children do, which gives the pre-order. An explicit
    // handle does not move the counter, so a tree that mixes both can repeat a number unless the
    // explicit ones lie outside the counter's range.
    built.handle = node.contains("handle") ? node.at("handle").get<std::int64_t>() : nextHandle++;
    built.role = optionalText(node, "role");
    built.title = optionalText(node, "title");
    built.label = optionalText(node, "label");
    built.value = optionalText(node, "value");
    // The shorthands run after the plain keys, so "static" overrides a "role" or "value" on the
    // same node, while title and label stay.
    if (const auto text = optionalText(node, "static")) {
        built.role = "AXStaticText";
        built.value = text;
    }
    if (const auto title = optionalText(node, "button")) {
        built.role = "AXButton";
        built.title = title;
    }
    if (node.contains("classes"))
        built.classes = node.at("classes").get<std::vector<std::string>>();
    if (node.contains("enabled"))
        built.enabled = node.at("enabled").get<bool>();
    if (node.contains("children")) {
        for (const json::Json& child : node.at("children")) {
            built.children.push_back(axTree(child, nextHandle));
        }
    }
    return built;
}

CursorAXNode axTree(std::string_view jsonText) {
    std::int64_t nextHandle = 0;
    return axTree(json::parse(jsonText), nextHandle);
}

CursorPendingDesktopCommand pendingCommand(const json::Json& request) {
    const std::string conversation = request.value("conversation", std::string(fixtureConversation));
    CursorPendingDesktopCommand command{
        .requestID = *Uuid::parse(request.at("requestID").get<std::string>()),
        .identity =
            AgentTargetIdentity{AgentProvider::cursor, AgentExecutionSurface::desktop, "account",
                                conversation, 501, "/home/u/project", "/home/u/.cursor", "/usr/bin/cursor"},
        .generationID = "generation",
        .toolUseID = std::nullopt,
        .command = request.at("command").get<std::string>(),
        .cwd = "/home/u/project",
        .cursorVersion = "3.30.8",
        .receivedAt = Date{request.value("receivedAt", 0.0)},
    };
    if (request.contains("kind"))
        command.kind = json::decode<CursorDesktopRequestKind>(request.at("kind"));
    return command;
}

MatcherScenario matcherScenario(std::string_view name) {
    const json::Json document = json::parse(fixtureText("cursor/matcher/" + std::string(name) + ".json"));
    MatcherScenario scenario;
    // One counter runs across all windows, so numbering does not start again in the second one and
    // "runHandle" can point into any of them.
    std::int64_t nextHandle = 0;
    for (const json::Json& window : document.at("windows")) {
        scenario.windows.push_back(axTree(window, nextHandle));
    }
    scenario.complete = document.value("complete", true);
    scenario.selectedConversation = optionalText(document, "selectedConversation");
    for (const json::Json& request : document.value("pending", json::Json::array())) {
        scenario.pending.push_back(pendingCommand(request));
    }
    const json::Json& expected = document.at("expected");
    // The answer takes one of three forms: the string "none", {"unbound": reason}, or {"ready":
    // {"runHandle", "requestID"}}.
    if (expected == "none") {
        scenario.expected = cursorDesktopApprovalMatch::None{};
    } else if (expected.contains("unbound")) {
        scenario.expected = cursorDesktopApprovalMatch::Unbound{expected.at("unbound").get<std::string>()};
    } else {
        const json::Json& ready = expected.at("ready");
        const auto requestID = *Uuid::parse(ready.at("requestID").get<std::string>());
        // The fixture names the ready request only by ID and the full command is taken from the
        // pending list, so that list has to be filled before this point.
        const auto command =
            std::ranges::find(scenario.pending, requestID, &CursorPendingDesktopCommand::requestID);
        if (command == scenario.pending.end()) {
            throw std::runtime_error("the expected request is not pending");
        }
        scenario.expected =
            cursorDesktopApprovalMatch::Ready{ready.at("runHandle").get<std::int64_t>(), *command};
    }
    return scenario;
}

} // namespace corvane::testing

namespace corvane::cursorDesktopApprovalMatch {

// GoogleTest finds PrintTo by argument-dependent lookup, which is why these overloads sit in the
// namespace of the answer types and not in the testing one.
void PrintTo(const Unbound& unbound, std::ostream* out) {
    *out << "unbound(" << unbound.reason << ")";
}

void PrintTo(const Ready& ready, std::ostream* out) {
    *out << "ready(" << ready.runHandle << ", " << ready.command.requestID.text() << ")";
}

void PrintTo(const None&, std::ostream* out) {
    *out << "none";
}

} // namespace corvane::cursorDesktopApprovalMatch
