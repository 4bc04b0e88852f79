/*
 * Serves accessibility requests from a graph of nodes built out of JSON. build() and adopt() turn
 * fixtures into nodes; an element handed out carries a shared pointer to its node, which nodeOf()
 * gets back. Reads, writes and actions first pass apply(), where a rule may move the clock, run a
 * reaction or fail them, and only then is the node checked and used. Replaced nodes are marked
 * detached and not freed, so old elements answer with invalidElement. The tests' own setup and
 * inspection calls go to the nodes directly, past the rules and the log.
 */
#include "tests/support/FakeAccessibility.hpp"

#include "tests/support/FixtureText.hpp"

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace corvane::testing {

namespace ax = platform::axError;
using platform::AXElement;
using platform::AXValue;

// One element of the tree. Nodes refer to each other by plain pointers, which stay valid because
// nodes_ keeps each node until the fake goes, even after it was replaced.
struct FakeAccessibility::Node {
    std::uint64_t identity = 0;
    std::string name;                 // the fixture's "id", or "#" and the identity
    std::optional<pid_t> application; // set on application elements
    std::map<std::string, AXValue, std::less<>> attributes;
    std::vector<Node*> children;               // owned by the fake, like every node
    Node* parent = nullptr;                    // the node whose children list built this one
    std::optional<std::string> parentOverride; // "parent" of the fixture
    // Without a list, performAction() accepts whatever action is asked for; an empty list refuses
    // each one.
    std::optional<std::vector<std::string>> actions;
    std::set<std::string, std::less<>> settable;
    // False once the node was replaced, or for a process that has no tree; requests then fail with
    // invalidElement.
    bool attached = true;
    // Lets elementOf() hand out shared ownership; weak, since a node owning itself would never be
    // freed.
    std::weak_ptr<Node> self;
};

namespace {

// A fixture's JSON value in the kind Accessibility would report it.
std::optional<AXValue> valueFromJson(const nlohmann::json& json) {
    if (json.is_string())
        return json.get<std::string>();
    if (json.is_boolean())
        return json.get<bool>();
    // Whole numbers become doubles too: 3 is reported as 3.0.
    if (json.is_number())
        return json.get<double>();
    if (json.is_array())
        return json.get<std::vector<std::string>>();
    // Null means "no such attribute"; the caller decides whether that leaves the attribute out or
    // removes it.
    if (json.is_null())
        return std::nullopt;
    throw std::invalid_argument("unsupported fixture attribute " + json.dump());
}

// The fixture keys that name one attribute each.
constexpr std::pair<std::string_view, std::string_view> simpleKeys[] = {
    {"role", "AXRole"},
    {"subrole", "AXSubrole"},
    {"title", "AXTitle"},
    {"description", "AXDescription"},
    {"label", "AXDescription"},
    {"value", "AXValue"},
    {"identifier", "AXIdentifier"},
    {"domIdentifier", "AXDOMIdentifier"},
    {"classes", "AXDOMClassList"},
    {"enabled", "AXEnabled"},
    {"selected", "AXSelected"},
    {"expanded", "AXExpanded"},
    {"main", "AXMain"},
    {"focused", "AXFocused"},
    {"placeholder", "AXPlaceholderValue"},
};

// Later steps overwrite earlier ones: the simple keys in table order (so "label" wins over
// "description"), then "static", "button", "frame" and last the raw "attributes", where null
// erases. For example, {"button": "Send", "attributes": {"AXTitle": null}} gives an AXButton
// without a title.
void readAttributes(const nlohmann::json& json, std::map<std::string, AXValue, std::less<>>& attributes) {
    for (const auto& [key, attribute] : simpleKeys) {
        if (const auto found = json.find(key); found != json.end()) {
            if (auto value = valueFromJson(*found))
                attributes[std::string(attribute)] = std::move(*value);
        }
    }
    if (const auto text = json.find("static"); text != json.end()) {
        attributes["AXRole"] = std::string("AXStaticText");
        attributes["AXValue"] = text->get<std::string>();
    }
    if (const auto title = json.find("button"); title != json.end()) {
        attributes["AXRole"] = std::string("AXButton");
        attributes["AXTitle"] = title->get<std::string>();
    }
    if (const auto frame = json.find("frame"); frame != json.end()) {
        attributes["AXPosition"] =
            platform::AXPoint{frame->at("x").get<double>(), frame->at("y").get<double>()};
        attributes["AXSize"] =
            platform::AXSize{frame->at("width").get<double>(), frame->at("height").get<double>()};
    }
    if (const auto raw = json.find("attributes"); raw != json.end()) {
        for (const auto& [name, value] : raw->items()) {
            if (auto converted = valueFromJson(value))
                attributes[name] = std::move(*converted);
            else
                attributes.erase(name);
        }
    }
}

} // namespace

FakeAccessibility::FakeAccessibility(std::function<void(double)> advanceClock)
    : advanceClock_(std::move(advanceClock)) {}

FakeAccessibility::~FakeAccessibility() = default;

// Builds the whole tree before resolving any "ref", so a reference may name a node written later
// in the same JSON or one of its own ancestors. An unknown id throws from named().
FakeAccessibility::Node& FakeAccessibility::adopt(const nlohmann::json& json, Node* parent) {
    std::vector<std::pair<Node*, const nlohmann::json*>> references;
    Node& root = build(json, parent, references);
    for (const auto& [node, reference] : references) {
        // A reference child stands where it was written, in the order of its siblings.
        const auto position = std::ranges::find(node->children, nullptr);
        *position = &named(reference->get<std::string>());
    }
    return root;
}

FakeAccessibility::Node&
FakeAccessibility::build(const nlohmann::json& json, Node* parent,
                         std::vector<std::pair<Node*, const nlohmann::json*>>& references) {
    auto owned = std::make_shared<Node>();
    Node& node = *owned;
    node.self = owned;
    node.identity = nextIdentity_++;
    node.parent = parent;
    node.name = json.contains("id") ? json.at("id").get<std::string>() : "#" + std::to_string(node.identity);
    readAttributes(json, node.attributes);
    if (const auto parentID = json.find("parent"); parentID != json.end())
        node.parentOverride = parentID->get<std::string>();
    if (const auto actions = json.find("actions"); actions != json.end())
        node.actions = actions->get<std::vector<std::string>>();
    if (const auto settable = json.find("settable"); settable != json.end()) {
        for (const auto& name : *settable)
            node.settable.insert(name.get<std::string>());
    }
    // Only the owning pointer moves; `node` refers to the heap object and stays valid, also when
    // the recursion below makes nodes_ grow.
    nodes_.push_back(std::move(owned));
    // Only nodes with an "id" can be looked up by name; when an id is used twice, the node built
    // later takes it.
    if (json.contains("id"))
        named_[node.name] = &node;
    const auto children = json.find("children");
    if (children == json.end())
        return node;
    for (const nlohmann::json& child : *children) {
        if (child.contains("ref")) {
            // Holds the child's place until adopt() fills it. The target keeps its own parent, so
            // it reports as AXParent the node it was built under, not this one.
            node.children.push_back(nullptr);
            references.emplace_back(&node, &child.at("ref"));
        } else {
            node.children.push_back(&build(child, &node, references));
        }
    }
    return node;
}

void FakeAccessibility::addApplication(pid_t pid, const nlohmann::json& windows) {
    // The application is an ordinary node whose children are its windows; its name, such as
    // "app:42" for pid 42, is what rules and the log use for it.
    const nlohmann::json application = {
        {"id", "app:" + std::to_string(pid)}, {"role", "AXApplication"}, {"children", windows}};
    Node& node = adopt(application, nullptr);
    node.application = pid;
    applications_[pid] = &node;
}

void FakeAccessibility::loadApplication(pid_t pid, std::string_view fixtureName) {
    const auto document =
        nlohmann::json::parse(fixtureText("cursor/desktop/" + std::string(fixtureName) + ".json"));
    addApplication(pid, document.at("windows"));
}

// The old nodes are marked and forgotten by name, then the new subtree is built and put in the
// same place among the parent's children.
void FakeAccessibility::replaceSubtree(const std::string& id, const nlohmann::json& json) {
    Node& old = named(id);
    const auto detach = [this](auto& self, Node& node) -> void {
        node.attached = false;
        // The id may meanwhile belong to another node built later; that entry must stay.
        if (const auto found = named_.find(node.name); found != named_.end() && found->second == &node)
            named_.erase(found);
        for (Node* child : node.children) {
            // Follows only children built under this node. A "ref" child lives elsewhere and stays
            // attached, and a reference back to an ancestor cannot make the recursion endless.
            if (child->parent == &node)
                self(self, *child);
        }
    };
    // Detaching comes before building, so the new subtree can take over the old ids, and a "ref"
    // in it to an old id throws where it would otherwise reach a dead node.
    detach(detach, old);
    Node& replacement = adopt(json, old.parent);
    if (old.parent != nullptr)
        std::ranges::replace(old.parent->children, &old, &replacement);
}

void FakeAccessibility::addChildren(const std::string& id, const nlohmann::json& node, std::size_t count) {
    Node& parent = named(id);
    Node& first = adopt(node, &parent);
    parent.children.reserve(parent.children.size() + count);
    parent.children.push_back(&first);
    for (std::size_t index = 1; index < count; ++index) {
        // The copies share the first node's attributes and parent but need their own `self`,
        // identity and name; with the copied `self`, their elements would all be the first node.
        // With the next identity at 10 and a count of 3, the copies are "#11" and "#12". Only the
        // first can be found by an "id" in the JSON.
        auto owned = std::make_shared<Node>(first);
        owned->self = owned;
        owned->identity = nextIdentity_++;
        owned->name = "#" + std::to_string(owned->identity);
        parent.children.push_back(owned.get());
        nodes_.push_back(std::move(owned));
    }
}

void FakeAccessibility::setNodeAttribute(const std::string& id, const std::string& name,
                                         const AXValue& value) {
    // Needs no "settable" entry and runs no write reaction. The name is stored as given, so it
    // takes the form that read() looks up, such as "AXValue".
    named(id).attributes[name] = value;
}

AXElement FakeAccessibility::element(const std::string& id) const {
    return elementOf(named(id));
}

std::optional<AXValue> FakeAccessibility::attributeOf(const std::string& id, const std::string& name) const {
    return read(named(id), name);
}

void FakeAccessibility::onAction(const std::string& id, std::function<void()> reaction) {
    // Kept by id and looked up when the action happens, so the reaction may be set before the node
    // exists and still holds for a replacement with the same id. Setting it again replaces the
    // earlier one.
    actionReactions_[id] = std::move(reaction);
}

void FakeAccessibility::onWrite(const std::string& id,
                                std::function<std::optional<AXValue>(const AXValue&)> reaction) {
    writeReactions_[id] = std::move(reaction);
}

std::vector<std::string> FakeAccessibility::actions() const {
    std::vector<std::string> actions;
    for (const Event& event : log) {
        // Refused actions are listed as well, since performAction() logs them with their error.
        if (!event.request.starts_with("set "))
            actions.push_back(event.element + " " + event.request);
    }
    return actions;
}

FakeAccessibility::Node& FakeAccessibility::named(const std::string& id) const {
    const auto found = named_.find(id);
    if (found == named_.end())
        throw std::invalid_argument("no fixture node " + id);
    return *found->second;
}

FakeAccessibility::Node* FakeAccessibility::nodeOf(const AXElement& element) const {
    // The cast is unchecked, so the element must come from this fake. Nodes are created non-const,
    // which makes casting the const away well defined. An empty element gives null.
    return element ? const_cast<Node*>(static_cast<const Node*>(element.reference().get())) : nullptr;
}

AXElement FakeAccessibility::elementOf(const Node& node) const {
    return AXElement(node.self.lock(), node.identity);
}

std::optional<AXValue> FakeAccessibility::read(const Node& node, std::string_view name) const {
    // Children come from the node list, so a raw "AXChildren" attribute has no effect; "AXWindows"
    // is the same list on an application and an ordinary attribute elsewhere.
    if (name == "AXChildren" || (name == "AXWindows" && node.application)) {
        std::vector<AXElement> children;
        children.reserve(node.children.size());
        for (const Node* child : node.children)
            children.push_back(elementOf(*child));
        return children;
    }
    if (name == "AXParent") {
        // Looked up at each read, so the override may name a node added later; it throws when no
        // node has that id at the time.
        if (node.parentOverride)
            return elementOf(named(*node.parentOverride));
        if (node.parent != nullptr)
            return elementOf(*node.parent);
        return std::nullopt;
    }
    const auto found = node.attributes.find(name);
    if (found == node.attributes.end())
        return std::nullopt;
    return found->second;
}

// The first rule that matches decides alone, even when its error is success; later rules are then
// not looked at. With `times` at 2, a rule serves two matches (2, 1, 0) and is skipped from the
// third on.
ax::Code FakeAccessibility::apply(Request request, const Node* node, std::string_view name) {
    ++requestCount;
    for (Rule& rule : rules) {
        if (rule.request != request || rule.times == 0)
            continue;
        if (rule.element && (node == nullptr || *rule.element != node->name))
            continue;
        if (rule.name && *rule.name != name)
            continue;
        // Counted down before the reaction runs, so that requests made by the reaction find this
        // match already used up.
        if (rule.times > 0)
            --rule.times;
        if (rule.advance != 0) {
            if (!advanceClock_)
                throw std::logic_error("a rule moves the clock but the fake has none");
            advanceClock_(rule.advance);
        }
        // Copied out first: a reaction that adds rules can move the vector's storage and leave
        // `rule` dangling. Returning right after it also keeps the loop off the changed vector.
        const platform::axError::Code error = rule.error;
        if (rule.reaction) {
            const auto reaction = rule.reaction; // it may add rules
            reaction();
        }
        return error;
    }
    return ax::success;
}

bool FakeAccessibility::isProcessTrusted(bool prompt) {
    if (prompt)
        ++trustPrompts;
    return trusted;
}

AXElement FakeAccessibility::applicationElement(pid_t pid) {
    if (const auto found = applications_.find(pid); found != applications_.end())
        return elementOf(*found->second);
    // A process that shows nothing: its element answers no request.
    Node& node = adopt({{"role", "AXApplication"}}, nullptr);
    // The node is not entered in applications_, so each call for such a pid gives a new element,
    // and an application added later is found normally. With the pid set, setMessagingTimeout()
    // still accepts the element.
    node.application = pid;
    node.attached = false;
    return elementOf(node);
}

ax::Code FakeAccessibility::setMessagingTimeout(const AXElement& application, double seconds) {
    const Node* node = nodeOf(application);
    if (node == nullptr || !node->application)
        return ax::illegalArgument;
    timeouts[*node->application] = seconds;
    return ax::success;
}

platform::AXResult<AXValue> FakeAccessibility::attribute(const AXElement& element, std::string_view name) {
    const Node* node = nodeOf(element);
    // The rules come before the attached check because a rule's reaction may replace this node;
    // the request then fails with invalidElement, as if the element had vanished just before the
    // answer. The other requests keep the same order.
    if (const ax::Code error = apply(Request::read, node, name); error != ax::success)
        return platform::AXResult<AXValue>::failed(error);
    if (node == nullptr || !node->attached)
        return platform::AXResult<AXValue>::failed(ax::invalidElement);
    auto value = read(*node, name);
    if (!value)
        return platform::AXResult<AXValue>::failed(ax::noValue);
    return platform::AXResult<AXValue>::of(std::move(*value));
}

platform::AXResult<std::vector<platform::AXAttributeValue>>
FakeAccessibility::attributes(const AXElement& element, std::span<const std::string_view> names) {
    using Result = platform::AXResult<std::vector<platform::AXAttributeValue>>;
    const Node* node = nodeOf(element);
    // A batch counts as one request, and a rule's `name` is compared with the first name only: a
    // rule for "AXTitle" does not match a batch of "AXRole" and "AXTitle".
    if (const ax::Code error = apply(Request::readMany, node, names.empty() ? "" : names.front());
        error != ax::success)
        return Result::failed(error);
    if (node == nullptr || !node->attached)
        return Result::failed(ax::invalidElement);
    std::vector<platform::AXAttributeValue> values;
    values.reserve(names.size());
    for (const std::string_view name : names)
        values.push_back(read(*node, name));
    return Result::of(std::move(values));
}

ax::Code FakeAccessibility::setAttribute(const AXElement& element, std::string_view name,
                                         const AXValue& value) {
    Node* node = nodeOf(element);
    const std::string elementName = node == nullptr ? "?" : node->name;
    ax::Code result = apply(Request::write, node, name);
    if (result == ax::success && (node == nullptr || !node->attached))
        result = ax::invalidElement;
    // Application elements take writes to any attribute; other nodes need the name in "settable".
    // A success up to here means that node is not null.
    if (result == ax::success && !node->application && !node->settable.contains(name))
        result = ax::attributeUnsupported;
    // Logged before the reaction, so that whatever the reaction writes or presses comes after this
    // event; refused writes are logged with the value they tried.
    log.push_back({elementName, "set " + std::string(name), value, result});
    if (result != ax::success)
        return result;
    // Stored before the reaction, which therefore sees the new value in place; what it returns
    // then overwrites it.
    node->attributes[std::string(name)] = value;
    if (const auto reaction = writeReactions_.find(node->name); reaction != writeReactions_.end()) {
        if (auto kept = reaction->second(value))
            node->attributes[std::string(name)] = std::move(*kept);
    }
    return ax::success;
}

platform::AXResult<bool> FakeAccessibility::isAttributeSettable(const AXElement& element,
                                                                std::string_view name) {
    const Node* node = nodeOf(element);
    if (const ax::Code error = apply(Request::settable, node, name); error != ax::success)
        return platform::AXResult<bool>::failed(error);
    if (node == nullptr || !node->attached)
        return platform::AXResult<bool>::failed(ax::invalidElement);
    return platform::AXResult<bool>::of(node->settable.contains(name));
}

platform::AXResult<std::vector<std::string>> FakeAccessibility::actionNames(const AXElement& element) {
    using Result = platform::AXResult<std::vector<std::string>>;
    const Node* node = nodeOf(element);
    if (const ax::Code error = apply(Request::actions, node, ""); error != ax::success)
        return Result::failed(error);
    if (node == nullptr || !node->attached)
        return Result::failed(ax::invalidElement);
    // A node without "actions" offers these two; an empty list in the fixture is reported as
    // empty.
    return Result::of(node->actions.value_or(std::vector<std::string>{"AXPress", "AXRaise"}));
}

ax::Code FakeAccessibility::performAction(const AXElement& element, std::string_view action) {
    const Node* node = nodeOf(element);
    const std::string elementName = node == nullptr ? "?" : node->name;
    ax::Code result = apply(Request::action, node, action);
    if (result == ax::success && (node == nullptr || !node->attached))
        result = ax::invalidElement;
    if (result == ax::success && node->actions &&
        std::ranges::find(*node->actions, action) == node->actions->end())
        result = ax::actionUnsupported;
    log.push_back({elementName, std::string(action), std::nullopt, result});
    if (result != ax::success)
        return result;
    // The reaction hangs on the node, not on the action: AXPress and AXRaise run the same one.
    if (const auto reaction = actionReactions_.find(node->name); reaction != actionReactions_.end()) {
        // The reaction may replace this very subtree; it runs on a copy of itself.
        const auto run = reaction->second;
        run();
    }
    return ax::success;
}

} // namespace corvane::testing
