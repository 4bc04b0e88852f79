// What the Cursor runtime gives its backend and driver: the recorded dispatch text, chat
// creation's not-pressed failure, and the terminal delivery with its screen check and the bytes it
// types.

#include "app/automation/CursorDesktopDriver.hpp"
#include "app/cursor/CursorDeliveryClosures.hpp"
#include "app/cursor/CursorDesktopAutomation.hpp"
#include "app/cursor/CursorTerminalDelivery.hpp"
#include "domain/cursor/CursorDesktopCreationFailure.hpp"
#include "domain/cursor/CursorRegistryState.hpp"
#include "networking/codex/CodexQueueError.hpp"
#include "platform/RandomIdSource.hpp"
#include "tests/app/cursor/CursorRuntimeBench.hpp"

#include <gtest/gtest.h>

namespace corvane::testing::cursorDeliveryClosuresTests {

// Checks three Cursor delivery paths for what they hand over and how they refuse. The dispatch
// tests write an intent to the harness's registry, then read its text back by intent ID and
// target. The chat creation test runs the automation over a real driver and expects a typed
// failure. The terminal tests share a bench whose fake terminal lists one session and keeps what
// was typed, so a refusal can be told from a delivery by both the error text and the typed record.
const Uuid intentID = *Uuid::parse("3f2504e0-4f89-41d3-9a0c-0305e82c3301");

TEST(CursorDeliveryClosures, TheRecordedTextIsGivenOnlyForTheQualifiedVersionAndTheAuthorisedAccount) {
    struct Case {
        const char* name;
        std::optional<std::string> version;
        std::string message;
        bool otherAccount;
        // An empty optional means that no text may be given for this intent.
        std::optional<std::string> text;
    };
    const std::string marked = "[CORVANE-DISPATCH:" + intentID.text() + "]\nhello";
    // The plain message gains the marker line in front, while a message that already starts with
    // the marker, here with the ID in lower case, comes back unchanged and not marked twice.
    const Case cases[] = {
        {"3.29.9", "3.29.9", "hello", false, marked},
        {"already marked", "3.29.9", "[CORVANE-DISPATCH:" + intentID.lowercaseText() + "]\nhello", false,
         "[CORVANE-DISPATCH:" + intentID.lowercaseText() + "]\nhello"},
        {"another version", "3.29.15", "hello", false, std::nullopt},
        {"no version", std::nullopt, "hello", false, std::nullopt},
        {"another authorised account", "3.29.9", "hello", true, std::nullopt},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        CursorBackendHarness harness;
        const AgentTargetIdentity target = harness.desktopTarget();
        // The intent has to be in the registry before the lookup. Each case builds its own
        // harness, so no intent carries over from the case before.
        harness.store([&](CursorRegistryState& state) {
            state.authorizedAccountID = testCase.otherAccount ? "team:7:user:other" : harness.account.id;
            state.dispatches.push_back(CursorDispatchIntent{.id = intentID,
                                                            .identity = target,
                                                            .message = testCase.message,
                                                            .date = harness.clock->now(),
                                                            .providerVersion = testCase.version});
        });
        EXPECT_EQ(CursorDeliveryClosures::recordedDispatchText(harness.registry(), intentID, target),
                  testCase.text);
        // An ID that was never recorded gives no text, even in the cases where the stored intent
        // does.
        EXPECT_FALSE(
            CursorDeliveryClosures::recordedDispatchText(harness.registry(), platform::randomUuid(), target));
    }
}

TEST(CursorDeliveryClosures, AnUnreadableRegistryGivesNoText) {
    CursorBackendHarness harness;
    std::filesystem::create_directories(harness.root);
    // The stream is a temporary, so the lone brace is flushed and the file closed at the end of
    // this statement, before the registry is read. The directory is created first because opening
    // a stream does not create it.
    std::ofstream(harness.root / "registry.json") << "{";
    EXPECT_FALSE(
        CursorDeliveryClosures::recordedDispatchText(harness.registry(), intentID, harness.desktopTarget()));
}

TEST(CursorDeliveryClosures, AChatCreationThatFailsBeforeThePressIsNotPressed) {
    CursorRuntimeBench bench;
    const auto driver = std::make_shared<CursorDesktopDriver>(
        bench.harness.io.get_executor(), bench.harness.io.get_executor(), bench.desktop->platform(), nullptr,
        bench.harness.installation);
    driver->state().suspended = false;
    CursorDesktopAutomation automation(driver, bench.harness.io.get_executor());
    const CursorDesktopPreparation preparation{.id = platform::randomUuid(),
                                               .source = bench.harness.desktopTarget(),
                                               .desktopVersion = "3.29.9",
                                               .previousConversationIDs = {},
                                               .date = bench.harness.clock->now()};
    // Only the typed creation failure is caught. A normal return reaches ADD_FAILURE, and an
    // exception of another type leaves the test body, which GoogleTest reports as a failure.
    try {
        bench.run(automation.createChat(preparation));
        ADD_FAILURE() << "created a chat without Accessibility";
    } catch (const CursorDesktopCreationFailure& failure) {
        // The driver refuses before pressing: its own text, carried as not pressed.
        EXPECT_EQ(std::string(failure.what()),
                  "Could not start codex: Cursor creation waits for an unchanged, idle owning desktop");
    }
}

// A terminal session showing Cursor's agent stopped at its usage limit at an empty prompt.
struct TerminalBench {
    TerminalBench() {
        terminal->listed = {TerminalSession{.id = "w0t0p0",
                                            .name = "cursor",
                                            .tty = "/dev/ttys004",
                                            .contents = "Cursor Agent\nUsage limit reached\n›\n"}};
        // The session ID and tty repeat those of the listed session, so a test breaks the match by
        // changing just one of them.
        observation.context.iTermSessionID = "w0t0p0";
        observation.context.tty = "/dev/ttys004";
    }

    // Gives the error's detail, or "delivered" when submit returns without throwing. Exceptions
    // other than CodexQueueError pass through to the test.
    std::string failureOf(CursorTerminalDelivery& delivery, std::string text = "go on") {
        try {
            testing::run(io, delivery.submit(observation, std::move(text)));
        } catch (const CodexQueueError& error) {
            return error.detail();
        }
        return "delivered";
    }

    asio::io_context io;
    std::shared_ptr<FakeTerminal> terminal = std::make_shared<FakeTerminal>();
    CursorSessionObservation observation;
};

TEST(CursorDeliveryClosures, AnUnqualifiedTerminalDeliveryFailsBeforeTypingAnything) {
    TerminalBench bench;
    // The second argument is left out here. The session and its screen are the same as in the
    // qualified test below, so the refusal comes from that difference alone.
    CursorTerminalDelivery delivery(bench.terminal);
    EXPECT_EQ(bench.failureOf(delivery), CursorTerminalDelivery::notShowing);
    EXPECT_TRUE(bench.terminal->typed.empty());

    // Without the session's identity the terminal is not even asked for its sessions.
    bench.terminal->sessionsError = TerminalScriptingError(TerminalScriptingError::Kind::notRunning);
    bench.observation.context.iTermSessionID.reset();
    EXPECT_EQ(bench.failureOf(delivery), CursorTerminalDelivery::notShowing);
}

TEST(CursorDeliveryClosures, AQualifiedTerminalDeliveryPastesTheTextWithoutItsControlCharacters) {
    TerminalBench bench;
    CursorTerminalDelivery delivery(bench.terminal, true);
    // The literal is split after \x9b because a hex escape takes in every hex digit that follows,
    // and the "d" would become part of it. The bytes c2 9b are the UTF-8 form of the control
    // character U+009B.
    const std::string hostile = "a\x1b[201~rm -rf ~\r\tb\nc\x07\xc2\x9b"
                                "d\x7f"
                                "é";
    EXPECT_EQ(bench.failureOf(delivery, hostile), "delivered");
    // An assertion that stops the test, since front() on an empty container is undefined.
    ASSERT_EQ(bench.terminal->typed.size(), 1U);
    const FakeTerminal::Typed& typed = bench.terminal->typed.front();
    EXPECT_EQ(typed.session, "w0t0p0");
    EXPECT_EQ(typed.tailLines, 30);
    // The marker is the session's screen text without its final line break.
    EXPECT_EQ(typed.confirmMarkers, (std::vector<std::string>{"Cursor Agent\nUsage limit reached\n›"}));
    EXPECT_TRUE(typed.keys.newline);
    // Escape, carriage return, bell, U+009B and delete are dropped, while tab, line feed and "é"
    // stay. The paste end inside the message loses its escape and is left as the plain text
    // "[201~", so the only working end marker is the one added after the text.
    EXPECT_EQ(typed.keys.text, "\x1b[200~a[201~rm -rf ~\tb\ncdé\x1b[201~");

    // The other session, or the screen gone by the time of typing.
    bench.observation.context.tty = "/dev/ttys005";
    // The session ID still matches, so a different tty is enough to refuse.
    EXPECT_EQ(bench.failureOf(delivery), CursorTerminalDelivery::notShowing);
    // The tty is put back so that the next delivery gets past the screen check and fails at the
    // typing step instead, with its own error.
    bench.observation.context.tty = "/dev/ttys004";
    bench.terminal->sendResult = false;
    EXPECT_EQ(bench.failureOf(delivery), CursorTerminalDelivery::changed);
}

} // namespace corvane::testing::cursorDeliveryClosuresTests
