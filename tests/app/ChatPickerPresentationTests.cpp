/*
 * Checks how chat states become picker entries, and how the picker widget then shows them. Small
 * builders make the chat states; the table and label tests hand them straight to
 * ChatPickerPresentation, while the widget tests pass them to ui::ChatPicker through setChats. A
 * choice comes back from the widget through the callback given at construction, and the test
 * reports the resulting selection to the widget with setSelection.
 */
#include "app/presentation/ChatPickerPresentation.hpp"
#include "app/ui/ChatPicker.hpp"
#include "tests/app/QtTestSupport.hpp"

#include <QStandardItemModel>
#include <gtest/gtest.h>

namespace corvane::chatPickerPresentationTests {
namespace {

using Entry = ChatPickerPresentation::Entry;

// The product defaults to Codex, so a test about a chat with no product has to pass std::nullopt
// itself. Phase, archived, availability and known keep the defaults of CodexThreadState until
// running() or with() changes them.
CodexThreadState chat(std::string id, std::optional<std::string> name, std::optional<std::string> workspace,
                      std::optional<AgentProduct> product = AgentProduct::codex) {
    return CodexThreadState{.id = ConversationRef::fromKey(id),
                            .name = std::move(name),
                            .workspace = std::move(workspace),
                            .product = product};
}

// Rows fill this positionally, so a row has to spell out an empty reserved set and idleOnly to
// reach expected. A trailing note can be left out and then means that no ambiguity note is due.
struct PickerCase {
    std::string name;
    std::vector<CodexThreadState> chats;
    std::set<ConversationRef> reserved;
    bool idleOnly = false;
    // Entries in list order. The first flag marks a label shared with another listed chat, the
    // second a chat that is listed but cannot be chosen. They differ for a running chat without a
    // reservation, which is {false, true}.
    std::vector<Entry> expected;
    bool note = false;
};

class ChatPickerTable : public ::testing::TestWithParam<PickerCase> {};

TEST_P(ChatPickerTable, ListsLabelsAndRefusesWhatCannotBeChosen) {
    const PickerCase& test = GetParam();
    const auto presentation = ChatPickerPresentation::make(test.chats, test.reserved, test.idleOnly);
    // Comparing the whole vectors also catches a chat that should have been left out and a change
    // of order.
    EXPECT_EQ(presentation.entries, test.expected);
    EXPECT_EQ(presentation.showsAmbiguityNote(), test.note);
}

CodexThreadState running(CodexThreadState state) {
    state.phase = "running";
    return state;
}

// Sets all three fields each time, so std::nullopt clears archived or availableForNewWork instead
// of leaving it alone. The table expects archived true or available false to drop a chat, but
// known false to keep it listed and refuse it.
CodexThreadState with(CodexThreadState state, std::optional<bool> archived, std::optional<bool> available,
                      bool known = true) {
    state.archived = archived;
    state.availableForNewWork = available;
    state.known = known;
    return state;
}

// Labels are made of the trimmed name, the product and the last folder component. In the first row
// "Fix build" in /work/one/app and "  Fix build\n" in /other/app both become "Fix build · Codex ·
// app", so both are refused. The lambda at the end makes each row's name part of the test name, so
// names must be unique and free of spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(
    Cases, ChatPickerTable,
    ::testing::Values(
        PickerCase{
            "NamesDifferingOnlyBySpacesInFoldersWithTheSameLastComponentAreAmbiguous",
            {chat("a", "Fix build", "/work/one/app"), chat("b", "  Fix build\n", "/other/app")},
            {},
            false,
            {{"a", "Fix build · Codex · app", true, true}, {"b", "Fix build · Codex · app", true, true}},
            true},
        PickerCase{"AnotherFolderOrProductTellsThemApart",
                   {chat("a", "Fix build", "/work/app"), chat("b", "Fix build", "/work/web"),
                    chat("c", "Fix build", "/work/app", AgentProduct::cursor)},
                   {},
                   false,
                   {{"a", "Fix build · Codex · app", false, false},
                    {"b", "Fix build · Codex · web", false, false},
                    {"c", "Fix build · Cursor · app", false, false}}},
        PickerCase{
            "ArchivedAndUnavailableChatsAreNeitherListedNorCompared",
            {chat("a", "Fix build", "/work/app"), with(chat("b", "Fix build", "/x/app"), true, std::nullopt),
             with(chat("c", "Fix build", "/y/app"), std::nullopt, false),
             with(chat("d", "Other", "/y/app"), false, true, false)},
            {},
            false,
            {{"a", "Fix build · Codex · app", false, false}, {"d", "Other · Codex · app", false, true}}},
        PickerCase{"RunningChatsNeedAReservationWhileOnlyIdleOnesMayBeChosen",
                   {running(chat("a", "One", "/w/a")), running(chat("b", "Two", "/w/b")),
                    chat("c", "Three", "/w/c")},
                   {ConversationRef::fromKey("b")},
                   true,
                   {{"a", "One · Codex · a", false, true},
                    {"b", "Two · Codex · b", false, false},
                    {"c", "Three · Codex · c", false, false}}},
        PickerCase{"WithoutIdleOnlyThePhaseDoesNotCount",
                   {running(chat("a", "One", "/w/a")), chat("b", "Two", "/w/b")},
                   {},
                   false,
                   {{"a", "One · Codex · a", false, false}, {"b", "Two · Codex · b", false, false}}},
        PickerCase{"AChatWithNothingKnownIsAnUntitledCodexChatWithoutWorkspace",
                   {chat("a", std::nullopt, std::nullopt, std::nullopt),
                    chat("b", " ", "/w/b", AgentProduct::chatGPTWork)},
                   {},
                   false,
                   {{"a", "Untitled Codex chat · Codex · No workspace", false, false},
                    {"b", "Untitled ChatGPT Work chat · ChatGPT Work · b", false, false}}},
        PickerCase{"ASingleAmbiguousCandidateCannotExistSoTheSingleChatShowsNoNote",
                   {chat("a", "Fix", "/w/app")},
                   {},
                   false,
                   {{"a", "Fix · Codex · app", false, false}}}),
    [](const ::testing::TestParamInfo<PickerCase>& test) { return test.param.name; });

TEST(ChatPickerLabel, NamesTheProductByProductThenByProviderThenCodex) {
    // Without a product, the label has to fall back on the provider set below. The default
    // argument would have supplied Codex and hidden that path.
    CodexThreadState cursorByIdentity = chat("a", "Chat", "/w", std::nullopt);
    // The identity must exist before its provider can be set through the arrow.
    cursorByIdentity.identity = AgentTargetIdentity{};
    cursorByIdentity.identity->provider = AgentProvider::cursor;
    EXPECT_EQ(ChatPickerPresentation::label(cursorByIdentity), "Chat · Cursor · w");
    for (const auto& [product, name] :
         std::vector<std::pair<AgentProduct, std::string>>{{AgentProduct::codex, "Codex"},
                                                           {AgentProduct::chatGPTWork, "ChatGPT Work"},
                                                           {AgentProduct::chatGPTChat, "ChatGPT"},
                                                           {AgentProduct::claudeCode, "Claude Code"},
                                                           {AgentProduct::cursor, "Cursor"}}) {
        // The copy still carries the Cursor provider, so getting "Codex" or "Claude Code" here
        // shows that the product takes precedence over the provider.
        CodexThreadState state = cursorByIdentity;
        state.product = product;
        EXPECT_EQ(ChatPickerPresentation::productName(state), name);
    }
}

// The widget over the presentation: a single chat is a value with "Use this chat" until chosen;
// several are a list whose ambiguous entries are disabled and noted.
struct ChatPickerWidget : ::testing::Test {
    // Declared first because a QWidget needs a living application: members are built in this order
    // and destroyed in reverse, so the picker goes before the application.
    testing::OffscreenApplication qt;
    // Declared before the picker, whose callback writes to it.
    std::vector<std::string> chosen;
    ui::ChatPicker picker{[this](const std::string& id) { chosen.push_back(id); }};
};

TEST_F(ChatPickerWidget, OneEligibleChatIsAValueWithAButtonUntilItIsSelected) {
    // The second chat is archived and drops out, which leaves one eligible chat and so the
    // single-value form.
    picker.setChats({chat("a", "Fix", "/w/app"), with(chat("b", "Old", "/w/b"), true, std::nullopt)});
    // The picker itself is never shown in this test, so isVisible() would be false throughout.
    // isVisibleTo asks whether the part would appear if the picker did.
    EXPECT_TRUE(picker.value().isVisibleTo(&picker));
    EXPECT_EQ(picker.value().text().toStdString(), "Fix · Codex · app");
    EXPECT_FALSE(picker.list().isVisibleTo(&picker));
    ASSERT_TRUE(picker.useButton().isVisibleTo(&picker));
    EXPECT_EQ(picker.useButton().text().toStdString(), "Use this chat");
    picker.useButton().click();
    EXPECT_EQ(chosen, std::vector<std::string>{"a"});

    picker.setSelection("a");
    EXPECT_FALSE(picker.useButton().isVisibleTo(&picker));
    EXPECT_FALSE(picker.note().isVisibleTo(&picker));
}

TEST_F(ChatPickerWidget, SeveralChatsAreAListWithAmbiguousEntriesDisabledAndNoted) {
    picker.setChats(
        {chat("a", "Fix", "/one/app"), chat("b", " Fix", "/two/app"), chat("c", "Docs", "/w/docs")});
    ASSERT_TRUE(picker.list().isVisibleTo(&picker));
    std::vector<std::string> texts;
    for (int index = 0; index < picker.list().count(); ++index)
        texts.push_back(picker.list().itemText(index).toStdString());
    // Row 0 is the prompt, so chat number n sits at row n + 1. " Fix" loses its leading space and
    // collides with "Fix", and both rows gain the hint to rename.
    EXPECT_EQ(texts,
              (std::vector<std::string>{"Choose a chat", "Fix · Codex · app · rename to choose",
                                        "Fix · Codex · app · rename to choose", "Docs · Codex · docs"}));
    // Whether a single row is enabled is known to the item model, not to the combo box.
    const auto* model = qobject_cast<QStandardItemModel*>(picker.list().model());
    ASSERT_NE(model, nullptr);
    EXPECT_TRUE(model->item(0)->isEnabled());
    EXPECT_FALSE(model->item(1)->isEnabled());
    EXPECT_FALSE(model->item(2)->isEnabled());
    EXPECT_TRUE(model->item(3)->isEnabled());
    EXPECT_TRUE(picker.note().isVisibleTo(&picker));
    testing::saveScreenshot(picker, "chat-picker-ambiguous");

    // With its only chat archived, the picker falls back to the list with just the prompt, and the
    // earlier note has to go as well.
    picker.setChats({with(chat("a", "Fix", "/one/app"), true, std::nullopt)});
    EXPECT_EQ(picker.list().count(), 1);
    EXPECT_EQ(picker.list().itemText(0).toStdString(), "Choose a chat");
    EXPECT_FALSE(picker.note().isVisibleTo(&picker));
}

} // namespace
} // namespace corvane::chatPickerPresentationTests
