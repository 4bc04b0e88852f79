#pragma once

#include "platform/accessibility/Accessibility.hpp"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::testing {

// Accessibility over element trees written as JSON, for the desktop drivers' tests.
//
// A node is an object with any of: "role", "subrole", "title", "description" (or "label"),
// "value", "identifier", "domIdentifier", "classes", "enabled", "selected", "expanded", "main",
// "focused", "placeholder", "frame" ({"x", "y", "width", "height"}), "actions" (action names),
// "settable" (attribute names that may be written), "attributes" (raw attribute values by name,
// to give an attribute an unusual kind), "parent" (the "id" of the node to report as its parent in
// place of the real one) and "children". {"static": text} is a static text showing the text and
// {"button": title} a button with that title, as in the matcher's fixtures. "id" names a node for
// the test; a child {"ref": id} is that node again (the same element), which builds cycles and
// repeated elements. Missing attributes read as axError::noValue.
//
// Requests can be made to fail or to move the test's clock (`rules`), presses and writes can run
// reactions, and every press and write is logged in order.
class FakeAccessibility final : public platform::Accessibility {
public:
    enum class Request { read, readMany, write, settable, actions, action };

    // What a matching request does before it is answered: wait `advance` seconds on the test's
    // clock, run `reaction` (a change that lands between two requests), then fail with `error`
    // unless it is success. `element` (a node's "id", or "app:" and
    // the pid for an application) and `name` (the attribute or action) narrow the match when
    // given; `times` counts down the matches left (negative: without end).
    struct Rule {
        Request request = Request::read;
        std::optional<std::string> element{};
        std::optional<std::string> name{};
        platform::axError::Code error = platform::axError::success;
        double advance = 0;
        int times = -1;
        std::function<void()> reaction{}; // runs after the clock moved, before the answer
    };

    // One press, raise or write, in the order they were asked for.
    struct Event {
        std::string element; // the node's "id", "#" and a number for unnamed nodes, "app:<pid>"
        std::string request; // the action, or "set " and the attribute
        std::optional<platform::AXValue> value{};
        platform::axError::Code result = platform::axError::success;
        friend bool operator==(const Event&, const Event&) = default;
    };

    // `advanceClock` moves the test's clock by the seconds given (rules with `advance` need it).
    explicit FakeAccessibility(std::function<void(double)> advanceClock = {});
    ~FakeAccessibility() override;

    // An application process with its windows (a JSON array of nodes).
    void addApplication(pid_t pid, const nlohmann::json& windows);
    // The same with the windows of tests/fixtures/cursor/desktop/<name>.json ({"windows": [...]}).
    void loadApplication(pid_t pid, std::string_view fixtureName);
    // Replaces the named node and everything below it with a new subtree. References to the old
    // elements stay valid objects but read as axError::invalidElement.
    void replaceSubtree(const std::string& id, const nlohmann::json& node);
    // Appends `count` copies of a childless node to the named node's children (large trees).
    void addChildren(const std::string& id, const nlohmann::json& node, std::size_t count);
    // Sets one attribute of the named node as a fixture would ("value", "enabled", ...).
    void setNodeAttribute(const std::string& id, const std::string& name, const platform::AXValue& value);
    // The element of the named node, as a read would give it.
    platform::AXElement element(const std::string& id) const;
    // The current value of an attribute of the named node, or nothing.
    std::optional<platform::AXValue> attributeOf(const std::string& id, const std::string& name) const;

    // Reactions to a successful press ("AXPress" or "AXRaise") of the named node, or to a write of
    // its attribute. A write reaction gives the value the element keeps (a field that normalises
    // what is typed), or nothing to keep what was written.
    void onAction(const std::string& id, std::function<void()> reaction);
    void onWrite(const std::string& id,
                 std::function<std::optional<platform::AXValue>(const platform::AXValue&)> reaction);

    // The presses and raises in order, as "<element> <action>".
    std::vector<std::string> actions() const;

    bool trusted = true;
    int trustPrompts = 0;             // requests for trust that asked to prompt
    std::map<pid_t, double> timeouts; // messaging time limit set per application
    std::vector<Rule> rules;
    std::vector<Event> log;
    std::int64_t requestCount = 0; // every request answered or failed

    bool isProcessTrusted(bool prompt) override;
    platform::AXElement applicationElement(pid_t pid) override;
    platform::axError::Code setMessagingTimeout(const platform::AXElement& application,
                                                double seconds) override;
    platform::AXResult<platform::AXValue> attribute(const platform::AXElement& element,
                                                    std::string_view name) override;
    platform::AXResult<std::vector<platform::AXAttributeValue>>
    attributes(const platform::AXElement& element, std::span<const std::string_view> names) override;
    platform::axError::Code setAttribute(const platform::AXElement& element, std::string_view name,
                                         const platform::AXValue& value) override;
    platform::AXResult<bool> isAttributeSettable(const platform::AXElement& element,
                                                 std::string_view name) override;
    platform::AXResult<std::vector<std::string>> actionNames(const platform::AXElement& element) override;
    platform::axError::Code performAction(const platform::AXElement& element,
                                          std::string_view action) override;

private:
    struct Node;
    using NodePointer = std::shared_ptr<Node>;

    Node& build(const nlohmann::json& json, Node* parent,
                std::vector<std::pair<Node*, const nlohmann::json*>>& references);
    Node& adopt(const nlohmann::json& json, Node* parent);
    Node& named(const std::string& id) const;
    Node* nodeOf(const platform::AXElement& element) const;
    platform::AXElement elementOf(const Node& node) const;
    std::optional<platform::AXValue> read(const Node& node, std::string_view name) const;
    // The error the rules give for the request (success when none matches), after moving the clock.
    platform::axError::Code apply(Request request, const Node* node, std::string_view name);

    std::function<void(double)> advanceClock_;
    std::uint64_t nextIdentity_ = 1;
    std::vector<NodePointer> nodes_; // every node ever built; elements keep theirs alive too
    std::map<pid_t, Node*> applications_;
    std::map<std::string, Node*, std::less<>> named_;
    std::map<std::string, std::function<void()>> actionReactions_;
    std::map<std::string, std::function<std::optional<platform::AXValue>(const platform::AXValue&)>>
        writeReactions_;
};

} // namespace corvane::testing
