/*
 * Checks the receipt written before a Codex desktop chat is staged, and the rule that later ties
 * one observed chat to it. The receipt copies the account, the workspace and the conversations
 * that already existed, and it must survive a round trip through JSON. Its accepts method then
 * compares an observed chat with those values, with the prompt and reply texts, and with a time
 * window. Two helpers build a receipt and a chat that match each other, and the acceptance test
 * breaks that match through small changes.
 */
#include "domain/json/Codec.hpp"
#include "domain/routing/CodexDesktopPreparation.hpp"
#include "platform/files/CanonicalPath.hpp"
#include "tests/domain/routing/RoutingSamples.hpp"
#include "tests/support/TemporaryDirectory.hpp"

#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <limits>
#include <string>

namespace corvane::codexDesktopPreparationTests {
namespace {

using json::decodeText;
using json::DecodingError;
using json::encodeText;
using samples::uuid;

// Has to be a well-formed UUID, since a conversation ID such as "chat-1" is refused.
const std::string staged = "6f9619ff-8b86-d011-b42d-00c04fc964ff";
// Preparation and check lie 600 seconds apart. The helpers put the opening at 1005 and the prompt
// at 1010, both inside that span.
const Date madeAt{1000};
const Date checkedAt{1600};

// An opened receipt for samples::account(1) in "/srv/app", with one conversation that existed
// before it.
CodexDesktopPreparation openedReceipt() {
    CodexDesktopPreparation receipt = CodexDesktopPreparation::make(
        uuid(9), samples::account(1), "/srv/app", "fp", "1.0", {"old-chat"}, madeAt, platform::canonicalPath);
    // Opening is recorded separately from making the receipt, and accepts refuses a receipt on
    // which this time is absent.
    receipt.openedAt = madeAt.advanced(5);
    return receipt;
}

// The staged chat as the readers observe it once it answered.
CodexWorkState stagedChat() {
    CodexThreadState thread{.id = ConversationRef::fromKey(staged)};
    thread.known = true;
    thread.latestTurn = "turn-1";
    // The text comes from the receipt's own constant because accepts compares the prompt exactly;
    // even one trailing space is refused.
    thread.messages = {{"turn-1", std::string(CodexDesktopPreparation::message), madeAt.advanced(10)}};
    // The fields are filled by position and many are strings, so swapping two would still compile.
    // The values repeat those of sample account 1 and of the receipt, which accepts compares one
    // by one.
    thread.identity = AgentTargetIdentity{AgentProvider::codex,
                                          AgentExecutionSurface::desktop,
                                          "acct-7",
                                          staged,
                                          501,
                                          "/srv/app",
                                          "/home/me/.codex",
                                          "/usr/bin/codex"};
    thread.accountContextID = uuid(1);
    return CodexWorkState{.thread = thread,
                          .workspace = "/srv/app",
                          .phase = CodexWorkState::Phase::completed,
                          .finalResponse = "CORVANE-DESKTOP-STAGED"};
}

TEST(CodexDesktopPreparation, MakeCopiesTheAccountAndCanonicalisesAnAbsoluteWorkspace) {
    const CodexDesktopPreparation receipt = openedReceipt();
    EXPECT_EQ(receipt.accountID, uuid(1));
    EXPECT_EQ(receipt.nativeAccountID, "acct-7");
    EXPECT_EQ(receipt.home, "/home/me/.codex");
    EXPECT_EQ(receipt.owner, 501u);
    EXPECT_EQ(receipt.executable, "/usr/bin/codex");
    EXPECT_EQ(receipt.fingerprint, "fp");
    EXPECT_EQ(receipt.appVersion, "1.0");
    EXPECT_EQ(receipt.date, madeAt);
    EXPECT_EQ(receipt.baselineConversationIDs, std::vector<std::string>{"old-chat"});
    EXPECT_FALSE(receipt.stagedConversationID || receipt.issue);

    // Real folders and a real symlink are needed, as canonicalPath resolves links against the file
    // system.
    testing::TemporaryDirectory folder;
    std::filesystem::create_directories(folder / "work" / "app");
    std::filesystem::create_directory_symlink(folder / "work", folder / "link");
    const auto prepared = [](const std::string& workspace) {
        return CodexDesktopPreparation::make(uuid(9), samples::account(1), workspace, "", "", {}, madeAt,
                                             platform::canonicalPath)
            .workspace;
    };
    // The path goes through the link and contains "." and ".." steps, yet has to end at work/app.
    // The expected side is canonicalised too, because the temporary folder may itself lie behind a
    // symlink.
    EXPECT_EQ(prepared((folder / "link" / "." / "app" / ".." / "app").string()),
              std::filesystem::canonical(folder / "work" / "app").string());
    // A relative workspace is kept exactly as given: even its ".." is not folded away.
    EXPECT_EQ(prepared("work/../app"), "work/../app");
}

TEST(CodexDesktopPreparation, JsonFormLeavesAbsentOptionalsOut) {
    CodexDesktopPreparation receipt = openedReceipt();
    // With this cleared, all three optional fields are absent, and the text below must contain
    // none of their keys, not even as null.
    receipt.openedAt.reset();
    const std::string text = encodeText(receipt);
    // Comparing the whole text also fixes the key order and the number format, with 1000 written
    // without a fraction.
    EXPECT_EQ(
        text,
        R"({"id":"00000000-0000-4000-8000-000000000009","accountID":"00000000-0000-4000-8000-000000000001",)"
        R"("nativeAccountID":"acct-7","home":"/home/me/.codex","owner":501,"executable":"/usr/bin/codex",)"
        R"("workspace":"/srv/app","fingerprint":"fp","appVersion":"1.0","date":1000,)"
        R"("baselineConversationIDs":["old-chat"]})");
    EXPECT_EQ(decodeText<CodexDesktopPreparation>(text), receipt);

    // The half second checks that fractional times survive the round trip.
    receipt.openedAt = Date{1001.5};
    receipt.stagedConversationID = staged;
    receipt.issue = "Codex did not open the chat";
    EXPECT_EQ(decodeText<CodexDesktopPreparation>(encodeText(receipt)), receipt);

    auto document = json::parse(text);
    document["openedAt"] = nullptr;
    document.erase("baselineConversationIDs");
    EXPECT_THROW(json::decode<CodexDesktopPreparation>(document), DecodingError);
    // Parsed afresh so that the negative owner is the sole fault in this document.
    document = json::parse(text);
    // A negative owner must be rejected, not wrapped round to a large unsigned number.
    document["owner"] = -1;
    EXPECT_THROW(json::decode<CodexDesktopPreparation>(document), DecodingError);
}

TEST(CodexDesktopPreparation, AcceptsOnlyTheNewChatThatAnsweredTheStagingPrompt) {
    // The unchanged pair has to be accepted first; otherwise the refusals below would prove
    // nothing about the change each one makes.
    ASSERT_TRUE(openedReceipt().accepts(stagedChat(), true, checkedAt));

    // The defaults form a matching set, so a case needs to state just what it alters.
    struct Scenario {
        CodexDesktopPreparation receipt = openedReceipt();
        CodexWorkState state = stagedChat();
        bool nativeStopped = true;
        Date now = checkedAt;
    };
    using Change = std::function<void(Scenario&)>;
    // Returns a reference so that cases can edit the identity in place. It must not be used after
    // the identity has been reset, as it dereferences the optional unchecked.
    const auto identity = [](Scenario& s) -> AgentTargetIdentity& { return *s.state.thread.identity; };
    // The prompt may start from 1 second before the preparation up to the moment of the check,
    // both ends included: 999 passes, 998.999 does not, and 1600.001 is too late for a check at
    // 1600. The reply is trimmed before comparison, but its case and punctuation must match.
    const struct {
        const char* name;
        Change change;
        bool accepted;
    } cases[] = {
        {"not stopped natively", [](Scenario& s) { s.nativeStopped = false; }, false},
        {"already staged", [](Scenario& s) { s.receipt.stagedConversationID = "other"; }, false},
        {"not opened", [](Scenario& s) { s.receipt.openedAt.reset(); }, false},
        {"now before the preparation", [](Scenario& s) { s.now = madeAt.advanced(-0.5); }, false},
        {"now at the preparation",
         [](Scenario& s) {
             // The prompt has to move along with the check, since its usual start at 1010 would
             // lie after a check made at 1000.
             s.now = madeAt;
             s.state.thread.messages[0].startedAt = madeAt;
         },
         true},
        {"not a finite time", [](Scenario& s) { s.now = Date{std::numeric_limits<double>::infinity()}; },
         false},
        {"still running", [](Scenario& s) { s.state.phase = CodexWorkState::Phase::running; }, false},
        {"not known", [](Scenario& s) { s.state.thread.known = false; }, false},
        {"no identity", [](Scenario& s) { s.state.thread.identity.reset(); }, false},
        {"a Cursor chat", [&](Scenario& s) { identity(s).provider = AgentProvider::cursor; }, false},
        {"a command-line chat", [&](Scenario& s) { identity(s).surface = AgentExecutionSurface::cli; },
         false},
        {"another native account", [&](Scenario& s) { identity(s).accountID = "ACCT-7"; }, false},
        {"another data root", [&](Scenario& s) { identity(s).dataRoot = "/home/me/.codex2"; }, false},
        {"another owner", [&](Scenario& s) { identity(s).owner = 502; }, false},
        {"another executable", [&](Scenario& s) { identity(s).executable = "/opt/codex"; }, false},
        {"no account context", [](Scenario& s) { s.state.thread.accountContextID.reset(); }, false},
        {"another account context", [](Scenario& s) { s.state.thread.accountContextID = uuid(2); }, false},
        {"identity in another workspace", [&](Scenario& s) { identity(s).workspace = "/srv/other"; }, false},
        {"no observed workspace", [](Scenario& s) { s.state.workspace.reset(); }, false},
        {"observed in another workspace", [](Scenario& s) { s.state.workspace = "/srv/app/sub"; }, false},
        {"conversation id not a UUID", [&](Scenario& s) { identity(s).conversationID = "chat-1"; }, false},
        {"conversation existed before",
         [](Scenario& s) { s.receipt.baselineConversationIDs.push_back(staged); }, false},
        {"no final response", [](Scenario& s) { s.state.finalResponse.reset(); }, false},
        {"reply with outer whitespace",
         [](Scenario& s) { s.state.finalResponse = "  CORVANE-DESKTOP-STAGED\n"; }, true},
        {"reply in lower case", [](Scenario& s) { s.state.finalResponse = "corvane-desktop-staged"; }, false},
        {"reply with a full stop", [](Scenario& s) { s.state.finalResponse = "CORVANE-DESKTOP-STAGED."; },
         false},
        {"no latest turn", [](Scenario& s) { s.state.thread.latestTurn.reset(); }, false},
        {"no messages", [](Scenario& s) { s.state.thread.messages.clear(); }, false},
        {"prompt in an earlier turn", [](Scenario& s) { s.state.thread.latestTurn = "turn-2"; }, false},
        {"another prompt", [](Scenario& s) { s.state.thread.messages[0].text += " "; }, false},
        {"prompt without a start", [](Scenario& s) { s.state.thread.messages[0].startedAt.reset(); }, false},
        {"prompt 1 s before the preparation",
         [](Scenario& s) { s.state.thread.messages[0].startedAt = madeAt.advanced(-1); }, true},
        {"prompt 1.001 s before the preparation",
         [](Scenario& s) { s.state.thread.messages[0].startedAt = madeAt.advanced(-1.001); }, false},
        {"prompt after now",
         [](Scenario& s) { s.state.thread.messages[0].startedAt = checkedAt.advanced(0.001); }, false},
        {"prompt among other messages",
         [](Scenario& s) {
             // The extra message goes in front, so the prompt must be searched for among the
             // messages of the latest turn and not just read from the first one.
             auto& messages = s.state.thread.messages;
             messages.insert(messages.begin(), CodexObservedMessage{"turn-1", "Hello", madeAt.advanced(2)});
         },
         true},
    };
    for (const auto& c : cases) {
        // Built anew for each case, so changes do not pile up.
        Scenario scenario;
        c.change(scenario);
        EXPECT_EQ(scenario.receipt.accepts(scenario.state, scenario.nativeStopped, scenario.now), c.accepted)
            << c.name;
    }
}

} // namespace
} // namespace corvane::codexDesktopPreparationTests
