/*
 * Checks the decisions around starting a new chat in Cursor's desktop window. Given the desktop
 * version and the controls on screen, the functions pick a control to use or answer with nothing
 * when the choice is not clear. Further checks decide whether the composer is empty and whether a
 * window may be focused. A preparation records the source and the conversations known beforehand,
 * and accepts later compares the conversations found afterwards with it. The preparation's JSON
 * form is tested last.
 */
#include "domain/cursor/CursorDesktopCreation.hpp"
#include "domain/json/Codec.hpp"

#include <gtest/gtest.h>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace corvane::cursorDesktopCreationTests {
namespace {

using Creation = CursorDesktopCreation;
using Control = Creation::Control;
using Frame = Creation::Frame;

// An enabled state of nullopt stands for a control that did not report one, which differs from
// false. The description comes last here, although Control holds it before the enabled state.
Control button(std::optional<std::string> title, std::optional<bool> enabled = true,
               std::optional<std::string> description = std::nullopt) {
    return Control{"AXButton", std::move(title), std::move(description), enabled};
}

TEST(CursorDesktopCreation, NewChatButtonOnlyWhenExactlyOneEnabledCandidate) {
    struct Case {
        std::vector<Control> controls;
        std::optional<std::size_t> index;
    };
    // The index counts all controls, not only the candidates. A disabled "New Chat" still counts
    // as a candidate, so one enabled and one disabled button are already ambiguous. The
    // description is used when the title is blank, but a title with a leading space is not trimmed
    // into a match. Controls without the button role do not take part.
    for (const Case& c : std::vector<Case>{
             {{button("Other"), button("New Chat")}, 1},
             {{button("New Chat"), button("New Chat")}, std::nullopt},
             {{button("New Chat"), button("New Chat", false)}, std::nullopt},
             {{button("New Chat", std::nullopt)}, std::nullopt},
             {{button("  ", true, "New Chat")}, 0},
             {{button(" New Chat")}, std::nullopt},
             {{Control{std::nullopt, "New Chat", std::nullopt, true}}, std::nullopt},
             {{Control{"AXMenuItem", "New Chat", std::nullopt, true}, button("New Chat")}, 1},
         }) {
        EXPECT_EQ(Creation::buttonIndex("3.29.9", c.controls), c.index);
    }
    // The same single button gives no index on this version, so the version decides before the
    // controls do.
    EXPECT_EQ(Creation::buttonIndex("3.29.15", std::vector{button("New Chat")}), std::nullopt);
}

TEST(CursorDesktopCreation, SetupStepsOnTheirVersion) {
    // The two controls differ in role as well as title, and each setup step finds its own. The
    // step for the environment menu has no control in this list and gives nothing.
    const std::vector<Control> controls{Control{"AXMenuItem", "This Mac", std::nullopt, true},
                                        button("Repositories")};
    using Action = Creation::SetupAction;
    EXPECT_EQ(Creation::setupControlIndex("3.29.15", Action::localEnvironment, controls), 0u);
    EXPECT_EQ(Creation::setupControlIndex("3.29.15", Action::repositories, controls), 1u);
    EXPECT_EQ(Creation::setupControlIndex("3.29.15", Action::environmentMenu, controls), std::nullopt);
    EXPECT_EQ(Creation::setupControlIndex("3.29.9", Action::repositories, controls), std::nullopt);

    // The press action is listed second, so it has to be found by name and not by position.
    // Without it there is no fallback to showing the menu.
    const std::vector<std::string> actions{"AXShowMenu", "AXPress"};
    EXPECT_EQ(Creation::environmentMenuAction("3.29.9", actions), "AXPress");
    EXPECT_EQ(Creation::environmentMenuAction("3.29.15", actions), "AXPress");
    EXPECT_EQ(Creation::environmentMenuAction("3.30.8", actions), std::nullopt);
    EXPECT_EQ(Creation::environmentMenuAction("3.29.9", std::vector<std::string>{"AXShowMenu"}),
              std::nullopt);

    // The marker text, the version and the step must all fit together. "This Mac environment"
    // counts on 3.29.15 at the repositories step, but not at another step there, nor at the same
    // step on 3.29.9.
    EXPECT_TRUE(
        Creation::localEnvironmentMarker("This Mac, select environment", "3.29.9", Action::environmentMenu));
    EXPECT_TRUE(Creation::localEnvironmentMarker("This Mac environment", "3.29.15", Action::repositories));
    EXPECT_FALSE(
        Creation::localEnvironmentMarker("This Mac environment", "3.29.15", Action::localEnvironment));
    EXPECT_FALSE(Creation::localEnvironmentMarker("This Mac environment", "3.29.9", Action::repositories));
    EXPECT_FALSE(
        Creation::localEnvironmentMarker("This Mac, select environment", "3.30.8", Action::repositories));
}

TEST(CursorDesktopCreation, ComposerAndWindowChecks) {
    EXPECT_TRUE(Creation::emptyComposer(std::nullopt));
    // The no-break space counts as blank too, so a composer holding only that is still treated as
    // empty.
    EXPECT_TRUE(Creation::emptyComposer(" \n\u00A0"));
    EXPECT_FALSE(Creation::emptyComposer(" x "));

    const Frame frame{10, 20, 800, 600};
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    // Each of the four numbers may differ by up to 0.5. The next line moves x from 10 to 10.6,
    // which is already too far.
    EXPECT_TRUE(Creation::mayFocusWindow(frame, std::vector{Frame{10.5, 19.5, 800.5, 599.5}}));
    EXPECT_FALSE(Creation::mayFocusWindow(frame, std::vector{Frame{10.6, 20, 800, 600}}));
    // One window agrees exactly, yet a second one is enough to refuse, and an empty list is
    // refused as well.
    EXPECT_FALSE(Creation::mayFocusWindow(frame, std::vector{frame, Frame{0, 0, 10, 10}}));
    EXPECT_FALSE(Creation::mayFocusWindow(frame, std::vector<Frame>{}));
    EXPECT_FALSE(Creation::mayFocusWindow(std::nullopt, std::vector{frame}));
    // The two frames are equal, but a rectangle without width is not accepted as a window.
    EXPECT_FALSE(Creation::mayFocusWindow(Frame{10, 20, 0, 600}, std::vector{Frame{10, 20, 0, 600}}));
    // Comparisons with NaN are false, so a test that only asks whether a difference is too large
    // would let it through. It must be refused on either side.
    EXPECT_FALSE(Creation::mayFocusWindow(Frame{nan, 20, 800, 600}, std::vector{frame}));
    EXPECT_FALSE(Creation::mayFocusWindow(frame, std::vector{Frame{nan, 20, 800, 600}}));
    // Starting at 810 with a width of -800 covers 10 to 810, and 620 with -600 covers 20 to 620,
    // the same area as the frame.
    EXPECT_TRUE(Creation::mayFocusWindow(Frame{810, 620, -800, -600}, std::vector{frame}))
        << "a frame given from its far corner is the same rectangle";
}

TEST(CursorDesktopCreation, Diagnostic) {
    EXPECT_EQ(Creation::diagnostic({}), "New Chat: 0 buttons, 0 enabled; New Agent: 0 buttons, 0 enabled");
    // The menu item has a matching title but is not a button, so "New Agent" stays at one button.
    // The disabled one is counted as a button but not as enabled.
    EXPECT_EQ(Creation::diagnostic(std::vector{button("New Chat"), button("New Agent", false),
                                               Control{"AXMenuItem", "New Agent", std::nullopt, true}}),
              "New Chat: 1 buttons, 1 enabled; New Agent: 1 buttons, 0 enabled");
}

class AcceptsCreatedChat : public ::testing::Test {
protected:
    const std::string created = "1b4e28ba-2fa1-11d2-883f-0016d3cca427";
    const AgentTargetIdentity source{AgentProvider::cursor,
                                     AgentExecutionSurface::desktop,
                                     "acct",
                                     "6f9619ff-8b86-d011-b42d-00c04fc964ff",
                                     501,
                                     "/w",
                                     "/home/u/.cursor",
                                     "/usr/bin/cursor"};
    // Copies values out of the source, so the source must stay declared before it: members are
    // initialized in the order of their declaration.
    CursorDesktopPreparation preparation{.id = Uuid{},
                                         .source = source,
                                         .desktopVersion = "3.29.9",
                                         .previousConversationIDs = {source.conversationID, "old"},
                                         .date = Date{1}};

    // Differs from the source in the conversation alone, so each refusal below can be traced to
    // the one thing its check changes.
    AgentTargetIdentity identity() const {
        AgentTargetIdentity chat = source;
        chat.conversationID = created;
        return chat;
    }
    // The known conversations plus exactly one new one, which is the only change that accepts
    // agrees to.
    std::set<std::string> afterCreation() const { return {source.conversationID, "old", created}; }
};

TEST_F(AcceptsCreatedChat, TheOneNewConversationOfTheSource) {
    EXPECT_TRUE(Creation::accepts(identity(), preparation, afterCreation()));

    AgentTargetIdentity elsewhere = identity();
    elsewhere.workspace = "/other";
    EXPECT_FALSE(Creation::accepts(elsewhere, preparation, afterCreation()));

    EXPECT_FALSE(Creation::accepts(identity(), preparation, {source.conversationID, created}))
        << "a previous conversation disappeared";
    // With two new conversations there is no telling which one this preparation led to, so even
    // the right identity is refused.
    EXPECT_FALSE(Creation::accepts(identity(), preparation, {source.conversationID, "old", created, "more"}));

    AgentTargetIdentity notUuid = source;
    // The set of conversations is consistent with this id, so the refusal comes from its form: a
    // new conversation must be named by a UUID.
    notUuid.conversationID = "chat";
    EXPECT_FALSE(Creation::accepts(notUuid, preparation, {source.conversationID, "old", "chat"}));
    EXPECT_FALSE(Creation::accepts(source, preparation, {source.conversationID, "old"})) << "not new";

    // Everything else is as in the accepted case above; the version recorded in the preparation is
    // enough to refuse.
    preparation.desktopVersion = "3.29.15";
    EXPECT_FALSE(Creation::accepts(identity(), preparation, afterCreation()));
}

TEST(CursorDesktopPreparation, JsonForm) {
    const AgentTargetIdentity source{
        AgentProvider::cursor, AgentExecutionSurface::desktop, "a", "c", 5, "/w", "/r", "/x"};
    CursorDesktopPreparation preparation{.id = *Uuid::parse("1b4e28ba-2fa1-11d2-883f-0016d3cca427"),
                                         .source = source,
                                         .desktopVersion = "3.29.9",
                                         .previousConversationIDs = {"c"},
                                         .date = Date{2.5}};
    const std::string text = json::encodeText(preparation);
    // The text must end right after the date, so the optional fields that are still unset cannot
    // follow it as null values.
    EXPECT_TRUE(text.ends_with(R"("desktopVersion":"3.29.9","previousConversationIDs":["c"],"date":2.5})"));
    EXPECT_EQ(json::decodeText<CursorDesktopPreparation>(text), preparation);

    preparation.identity = source;
    preparation.notPressedReason = "Cursor was busy";
    // An empty list is not the same as no list, and the round trip has to keep the two apart.
    preparation.preflightFailures = std::vector<std::string>{};
    EXPECT_EQ(json::decodeText<CursorDesktopPreparation>(json::encodeText(preparation)), preparation);

    auto document = json::parse(text);
    // A missing set must be an error. Read as empty, it would make conversations that existed
    // before look new.
    document.erase("previousConversationIDs");
    EXPECT_THROW(json::decode<CursorDesktopPreparation>(document), json::DecodingError);
}

} // namespace
} // namespace corvane::cursorDesktopCreationTests
