/*
 * Checks the stored form of a Codex thread's state and the work state derived from it. A thread
 * carries its phase as free text, which mayHaveActiveWork judges cautiously and
 * CodexWorkState::observed turns into an enum value. Decoding is strict about required keys, with
 * one exception: a list drops an element whose id is no conversation key. A short test of the
 * Refusal error type closes the set.
 */
#include "domain/agent/CodexWorkState.hpp"
#include "domain/core/Refusal.hpp"
#include "domain/json/Codec.hpp"
#include "tests/domain/work/WorkSamples.hpp"

#include <gtest/gtest.h>
#include <string>

namespace corvane::codexThreadStateTests {
namespace {

using json::decodeText;
using json::DecodingError;
using json::encodeText;

// Optional fields are left out when unset, and an explicit null reads the same as a missing key.
// The required keys have no fallback when reading, although known starts as true in a new state.
TEST(CodexThreadState, ANewStateEncodesItsThreeRequiredKeys) {
    const CodexThreadState state{.id = ConversationRef::fromKey("t-1")};
    EXPECT_EQ(encodeText(state), R"({"id":"t-1","known":true,"messages":[]})");
    EXPECT_EQ(decodeText<CodexThreadState>(R"({"id":"t-1","known":true,"messages":[],"name":null})"), state);
    EXPECT_THROW(decodeText<CodexThreadState>(R"({"id":"t-1","messages":[]})"), DecodingError);
    EXPECT_THROW(decodeText<CodexThreadState>(R"({"id":"t-1","known":true})"), DecodingError);
    EXPECT_THROW(decodeText<CodexThreadState>(R"({"id":"t-1","known":true,"messages":[{"text":"x"}]})"),
                 DecodingError);
}

// Each value set here differs from that of a new state, so a field lost in writing or reading
// makes the comparison fail. The second message has a line break and no date, which covers
// escaping and an absent optional inside the list.
TEST(CodexThreadState, EveryFieldRoundTrips) {
    CodexThreadState state{
        .id = ConversationRef::fromKey("cursor:cli:3530310061002f72:6f9619ff-8b86-d011-b42d-00c04fc964ff")};
    state.name = "Chat";
    state.latestTurn = "turn-2";
    state.latestTurnStartedAt = Date{10};
    state.failedAt = Date{11};
    state.failureID = "legacy:978307211";
    state.resetsAt = Date{12};
    state.known = false;
    state.issue = "Usage-limit failure has no completion time; legacy identity cannot be reconciled safely";
    state.messages = {{"turn-1", "Continue.", Date{9}}, {"turn-2", "line 1\nline 2", std::nullopt}};
    state.phase = "Completed"; // free text, kept as read
    state.identity =
        AgentTargetIdentity{AgentProvider::cursor, AgentExecutionSurface::cli, "a", "c", 5, "", "/", ""};
    state.product = AgentProduct::cursor;
    state.accountContextID = samples::uuid(4);
    state.observationSource = "nativeService";
    state.possibleSubmission = true;
    state.availableForNewWork = false;
    EXPECT_EQ(decodeText<CodexThreadState>(encodeText(state)), state);
}

// One unreadable id must not cost the caller the other chats, so the list of two decodes to the
// single "t-1" state. The found function gives the same answer for one id: no value for a text
// that is no key, otherwise a new state with that id.
TEST(CodexThreadState, AChatFoundUnderATextThatIsNoKeyIsLeftOut) {
    for (const std::string_view id : {"", "cursor:desktop:zz:1", "AGENT:codex:cli:a:b", "codex-context:x"}) {
        EXPECT_FALSE(CodexThreadState::found(id)) << id;
        const std::string list = R"([{"id":"t-1","known":true,"messages":[]},{"id":")" + std::string(id) +
                                 R"(","known":true,"messages":[]}])";
        EXPECT_EQ(decodeText<std::vector<CodexThreadState>>(list),
                  std::vector{CodexThreadState{.id = ConversationRef::fromKey("t-1")}})
            << id;
    }
    EXPECT_EQ(CodexThreadState::found("t-1"), CodexThreadState{.id = ConversationRef::fromKey("t-1")});
    // Any other fault of an element still fails the whole list.
    EXPECT_THROW(decodeText<std::vector<CodexThreadState>>(R"([{"known":true,"messages":[]}])"),
                 DecodingError);
    EXPECT_THROW(decodeText<std::vector<CodexThreadState>>(R"([{"id":"t-1","messages":[]}])"), DecodingError);
}

// Only the exact texts idle, completed, failed and interrupted count as settled, and only while
// the state is known. Everything in doubt counts as active: a missing or empty phase, "Completed"
// with a capital, or "completed" on a state that is not known.
TEST(CodexThreadState, MayHaveActiveWorkUnlessKnownAndSettled) {
    const struct {
        bool known;
        std::optional<std::string> phase;
        bool active;
    } cases[] = {
        {true, "idle", false},        {true, "completed", false}, {true, "failed", false},
        {true, "interrupted", false}, {true, "running", true},    {true, "unknown", true},
        {true, std::nullopt, true},   {true, "", true},           {true, "Completed", true},
        {false, "completed", true},
    };
    for (const auto& c : cases) {
        const CodexThreadState state{.id = ConversationRef::fromKey("t"), .known = c.known, .phase = c.phase};
        EXPECT_EQ(state.mayHaveActiveWork(), c.active) << c.phase.value_or("(none)") << " known " << c.known;
    }
}

TEST(CodexWorkState, TheObservedPhaseMustMatchARawTextExactly) {
    CodexThreadState thread{.id = ConversationRef::fromKey("t")};
    thread.workspace = "/w";
    thread.finalResponse = "Done";
    thread.phase = "completed";
    // Building the work state directly does not look at the thread's phase text, so the phase
    // stays unknown; only observed() derives it, along with the workspace and the final response.
    EXPECT_EQ((CodexWorkState{.thread = thread, .workspace = "/w"}).phase, CodexWorkState::Phase::unknown);

    const CodexWorkState observed = CodexWorkState::observed(thread);
    EXPECT_EQ(observed.phase, CodexWorkState::Phase::completed);
    EXPECT_EQ(observed.workspace, "/w");
    EXPECT_EQ(observed.finalResponse, "Done");
    thread.phase = "Completed";
    EXPECT_EQ(CodexWorkState::observed(thread).phase, CodexWorkState::Phase::unknown);

    const std::string text = encodeText(observed);
    EXPECT_EQ(decodeText<CodexWorkState>(text), observed);
    // Reading a stored work state is stricter than observing a thread. An unrecognised phase text
    // becomes unknown in observed(), but here it is an error, as is a missing phase.
    auto document = json::parse(text);
    document["phase"] = "paused";
    EXPECT_THROW(json::decode<CodexWorkState>(document), DecodingError);
    document.erase("phase");
    EXPECT_THROW(json::decode<CodexWorkState>(document), DecodingError);
}

// The factory function chosen sets the kind, so callers can tell refusals apart without reading
// the text.
TEST(Refusal, TheDescriptionIsItsText) {
    const auto failure = Refusal::unavailable("Codex readers are stopped");
    EXPECT_STREQ(failure.what(), "Codex readers are stopped");
    EXPECT_EQ(failure.kind(), Refusal::Kind::unavailable);
    EXPECT_EQ(Refusal::invalid("x").kind(), Refusal::Kind::invalid);
}

} // namespace
} // namespace corvane::codexThreadStateTests
