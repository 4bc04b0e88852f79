#include "domain/agent/ScopedCodexThread.hpp"
#include "domain/text/Text.hpp"
#include "tests/engine/routing/RoutingEngineFixture.hpp"

#include <functional>

namespace corvane::transportQualificationTests {
namespace {

using testing::run;
using testing::uuid;
using Kind = RoutingMetricEvent::Kind;
using Phase = CodexWorkState::Phase;

const std::string notAnIdleChat = "invalid: Choose an idle discovered chat in this account context";

class TransportQualificationTest : public testing::RoutingEngineFixture {
public:
    const std::string chatKey = ScopedCodexThread::make(uuid(1), uuid(42)).key();

    // The account's chat, idle after the turn "turn-0".
    CodexWorkState idleChat(std::string key) const {
        CodexThreadState thread;
        thread.id = ConversationRef::fromKey(std::move(key));
        thread.latestTurn = "turn-0";
        thread.identity =
            testing::targetIdentity(AgentProvider::codex, "acct-1", account(1).dataRoot, "/usr/bin/codex");
        return CodexWorkState{.thread = thread, .workspace = std::nullopt, .phase = Phase::idle};
    }

    NativeTransportQualification prepare() {
        return run(io, engine->prepareQualification(uuid(1), idleChat(chatKey), "desktop-1"));
    }

    // The chat after the agent answered the test in the turn "turn-1".
    CodexWorkState answered(const NativeTransportQualification& test) const {
        CodexWorkState chat = idleChat(chatKey);
        chat.phase = Phase::completed;
        chat.thread.messages = {CodexObservedMessage{"turn-0", "Earlier work", clock.now().advanced(-600)},
                                CodexObservedMessage{"turn-1", test.message(), clock.now()}};
        chat.thread.latestTurn = "turn-1";
        chat.finalResponse = test.nonce();
        return chat;
    }

    bool permits(const NativeTransportQualification& test, std::string fingerprint = "desktop-1") {
        return run(io, engine->permitsQualification(test.thread, test.message(), std::move(fingerprint)));
    }
};

TEST_F(TransportQualificationTest, OnlyAnIdleKnownChatOfTheAccountCanBeTested) {
    plant(RoutingSnapshot{.accounts = {account(1)}});
    start();
    const auto with = [&](std::function<void(CodexWorkState&)> change) {
        CodexWorkState chat = idleChat(chatKey);
        change(chat);
        return chat;
    };
    const struct {
        const char* name;
        CodexWorkState chat;
        std::string failure;
    } cases[] = {
        {"a running chat", with([](CodexWorkState& c) { c.phase = Phase::running; }), notAnIdleChat},
        {"a chat in an unknown phase", with([](CodexWorkState& c) { c.phase = Phase::unknown; }),
         notAnIdleChat},
        {"a chat the reader cannot vouch for", with([](CodexWorkState& c) { c.thread.known = false; }),
         notAnIdleChat},
        {"a chat of another account", idleChat(ScopedCodexThread::make(uuid(2), uuid(42)).key()),
         notAnIdleChat},
        {"a plain conversation id", idleChat(uuid(42).lowercaseText()), notAnIdleChat},
        {"a completed chat", with([](CodexWorkState& c) { c.phase = Phase::completed; }), ""},
        {"a failed chat", with([](CodexWorkState& c) { c.phase = Phase::failed; }), ""},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        EXPECT_EQ(failureOf(engine->prepareQualification(uuid(1), testCase.chat, "desktop-1")),
                  testCase.failure);
    }
    EXPECT_EQ(revision(), 2);

    const NativeTransportQualification test = prepare();
    EXPECT_EQ(test.baselineTurn, "turn-0");
    EXPECT_EQ(test.date, clock.now());
    EXPECT_EQ(test.accountBinding, account(1).binding());
    EXPECT_EQ(stored().qualifications->back(), test);
}

TEST_F(TransportQualificationTest, TheNewest50TestsAreKept) {
    plant(RoutingSnapshot{.accounts = {account(1)}});
    start();
    std::vector<NativeTransportQualification> prepared;
    for (int n = 0; n < 51; ++n)
        prepared.push_back(prepare());
    const std::vector<NativeTransportQualification> kept = stored().qualifications.value();
    ASSERT_EQ(kept.size(), 50u);
    EXPECT_EQ(kept.front(), prepared[1]);
    EXPECT_EQ(kept.back(), prepared[50]);
}

TEST_F(TransportQualificationTest, APendingTestPermitsItsOwnMessageForFiveMinutes) {
    plant(RoutingSnapshot{.accounts = {account(1)}});
    start();
    const NativeTransportQualification test = prepare();
    EXPECT_TRUE(permits(test));
    EXPECT_FALSE(permits(test, "desktop-2")) << "another transport";
    EXPECT_FALSE(run(io, engine->permitsQualification(test.thread, test.message() + " ", "desktop-1")));
    EXPECT_FALSE(run(io, engine->permitsQualification(ConversationRef::fromStoredText(chatKey + "0"),
                                                      test.message(), "desktop-1")));
    clock.advance(300);
    EXPECT_TRUE(permits(test));
    clock.advance(1);
    EXPECT_FALSE(permits(test)) << "prepared 301 s ago";
    clock.advance(-302);
    EXPECT_FALSE(permits(test)) << "prepared in the future";
}

TEST_F(TransportQualificationTest, ATestOfAnAccountWhoseBindingChangedPermitsAndConfirmsNothing) {
    plant(RoutingSnapshot{.accounts = {account(1)}});
    start();
    const NativeTransportQualification test = prepare();
    RoutingSnapshot changed = stored();
    changed.accounts[0].executable = "/opt/codex/bin/codex";
    plant(changed);
    start();
    EXPECT_FALSE(permits(test));
    run(io, engine->observeQualification(test.id, answered(test), "desktop-1"));
    EXPECT_EQ(revision(), 0);
    EXPECT_EQ(failureOf(engine->recordCLIQualification(uuid(1), "cli-1", account(1).binding())),
              "invalid: Native qualification account changed");
    EXPECT_EQ(failureOf(engine->recordCLIQualification(uuid(9), "cli-1", account(1).binding())),
              "invalid: Native qualification account changed");
}

TEST_F(TransportQualificationTest, OnlyTheExactReplyInTheChatsLatestTurnConfirmsTheTransport) {
    const auto with = [&](std::function<void(CodexWorkState&, const NativeTransportQualification&)> change) {
        return [change, this](const NativeTransportQualification& test) {
            CodexWorkState chat = answered(test);
            change(chat, test);
            return chat;
        };
    };
    const struct {
        const char* name;
        std::function<CodexWorkState(const NativeTransportQualification&)> chat;
        bool confirmed;
    } cases[] = {
        {"the exact reply", with([](CodexWorkState&, const NativeTransportQualification&) {}), true},
        {"the reply among spaces and line feeds",
         with([](CodexWorkState& c, const NativeTransportQualification& t) {
             c.finalResponse = " \n" + t.nonce() + "\n ";
         }),
         true},
        {"the id in lower case", with([](CodexWorkState& c, const NativeTransportQualification& t) {
             c.finalResponse = "CORVANE-QUALIFIED-" + t.id.lowercaseText();
         }),
         false},
        {"more than the reply", with([](CodexWorkState& c, const NativeTransportQualification& t) {
             c.finalResponse = t.nonce() + " done";
         }),
         false},
        {"a chat still running",
         with([](CodexWorkState& c, const NativeTransportQualification&) { c.phase = Phase::running; }),
         false},
        {"the message in two turns after the baseline",
         with([](CodexWorkState& c, const NativeTransportQualification& t) {
             c.thread.messages.insert(c.thread.messages.begin() + 1,
                                      CodexObservedMessage{"turn-x", t.message(), t.date});
         }),
         false},
        {"another message after the reply", with([](CodexWorkState& c, const NativeTransportQualification&) {
             c.thread.messages.push_back(
                 CodexObservedMessage{"turn-2", "Thanks", c.thread.messages.back().startedAt});
             c.thread.latestTurn = "turn-2";
         }),
         false},
        {"the message only in the baseline turn",
         with([](CodexWorkState& c, const NativeTransportQualification&) {
             c.thread.messages[1].turn = "turn-0";
             c.thread.latestTurn = "turn-0";
         }),
         false},
        {"a message sent two seconds before the test",
         with([](CodexWorkState& c, const NativeTransportQualification& t) {
             c.thread.messages[1].startedAt = t.date.advanced(-2);
         }),
         false},
        {"a message with no start time", with([](CodexWorkState& c, const NativeTransportQualification&) {
             c.thread.messages[1].startedAt.reset();
         }),
         false},
        {"another native account in the chat",
         with([](CodexWorkState& c, const NativeTransportQualification&) {
             c.thread.identity->accountID = "acct-2";
         }),
         false},
        {"another chat", with([](CodexWorkState& c, const NativeTransportQualification&) {
             c.thread.id = ConversationRef(ScopedCodexThread::make(uuid(1), uuid(43)));
         }),
         false},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        plant(RoutingSnapshot{.accounts = {account(1)}});
        start();
        const NativeTransportQualification test = prepare();
        clock.advance(20);
        run(io, engine->observeQualification(test.id, testCase.chat(test), "desktop-1"));
        const RoutingSnapshot after = stored();
        EXPECT_EQ(after.qualifications->back().observedTurn,
                  testCase.confirmed ? std::optional<std::string>("turn-1") : std::nullopt);
        EXPECT_EQ(after.accounts[0].transportFingerprint,
                  testCase.confirmed ? std::optional<std::string>("desktop-1") : std::nullopt);
        EXPECT_EQ(revision(), testCase.confirmed ? 2 : 1);
        if (testCase.confirmed) {
            EXPECT_FALSE(permits(test)) << "a confirmed test permits no more deliveries";
            run(io, engine->observeQualification(test.id, testCase.chat(test), "desktop-1"));
            EXPECT_EQ(revision(), 2);
        }
    }
}

TEST_F(TransportQualificationTest, TheCommandLineFingerprintIsStoredOncePerChange) {
    plant(RoutingSnapshot{.accounts = {account(1)}});
    start();
    run(io, engine->recordCLIQualification(uuid(1), "cli-1", account(1).binding()));
    run(io, engine->recordCLIQualification(uuid(1), "cli-1", account(1).binding()));
    EXPECT_EQ(revision(), 1);
    EXPECT_EQ(stored().accounts[0].cliTransportFingerprint, "cli-1");
}

TEST_F(TransportQualificationTest, WaitsArePairedAndATaskIsValidatedOnce) {
    plant(RoutingSnapshot{.accounts = {account(1)}});
    start();
    const auto record = [&](Kind kind, unsigned task = 1) { run(io, engine->record(kind, uuid(task))); };
    record(Kind::capacityWaitEnded); // no wait open
    record(Kind::capacityWaitBegan);
    record(Kind::capacityWaitBegan);
    record(Kind::capacityWaitBegan, 2); // another task's wait
    record(Kind::capacityWaitEnded);
    record(Kind::capacityWaitEnded);
    record(Kind::validated);
    record(Kind::validated);
    record(Kind::repeatedWork);
    record(Kind::repeatedWork);
    record(Kind::capacityWaitBegan);
    std::vector<std::pair<Kind, Uuid>> kinds;
    const RoutingSnapshot after = stored();
    for (const RoutingMetricEvent& event : after.events.value())
        kinds.emplace_back(event.kind, event.taskID);
    EXPECT_EQ(kinds, (std::vector<std::pair<Kind, Uuid>>{{Kind::capacityWaitBegan, uuid(1)},
                                                         {Kind::capacityWaitBegan, uuid(2)},
                                                         {Kind::capacityWaitEnded, uuid(1)},
                                                         {Kind::validated, uuid(1)},
                                                         {Kind::repeatedWork, uuid(1)},
                                                         {Kind::repeatedWork, uuid(1)},
                                                         {Kind::capacityWaitBegan, uuid(1)}}));
    EXPECT_EQ(after.events->front().date, clock.now());
}

TEST_F(TransportQualificationTest, TheNewest5000EventsAreKept) {
    RoutingSnapshot planted{.accounts = {account(1)}};
    planted.events.emplace();
    for (unsigned n = 0; n < 5000; ++n)
        planted.events->push_back(
            RoutingMetricEvent{uuid(10000 + n), uuid(2), Date{700000000}, Kind::manualIntervention});
    plant(planted);
    start();
    run(io, engine->record(Kind::repeatedWork, uuid(1)));
    const std::vector<RoutingMetricEvent> kept = stored().events.value();
    ASSERT_EQ(kept.size(), 5000u);
    EXPECT_EQ(kept.front().id, uuid(10001));
    EXPECT_EQ(kept.back().kind, Kind::repeatedWork);
}

} // namespace
} // namespace corvane::transportQualificationTests
