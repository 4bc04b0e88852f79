// The table of pending requests of the Cursor desktop approval source, fed by the hook events and
// kept in the store's pending file.

#include "domain/text/Text.hpp"
#include "tests/engine/CursorDesktopSourceHarness.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace corvane::cursorDesktopPendingTests {
namespace {

using namespace corvane::testing;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// The whole status line, not a part of it: the test compares for equality, so a note of the late
// hook would show up as a difference.
const std::string noHookYet = "Answering verified Cursor Run and outside-workspace edit prompts · "
                              "no desktop hook since launch";

// Puts the expected ids into the order in which storedPending() is compared.
std::vector<Uuid> sorted(std::vector<Uuid> ids) {
    std::ranges::sort(ids);
    return ids;
}

using CursorDesktopPending = CursorDesktopSourceTest;

// After stop() a registration must leave no trace in the table, the pending file or the status.
TEST_F(CursorDesktopPending, AStoppedSourceTakesNoRequestAndNoteOfNoHook) {
    run(source->stop());
    registered({.id = requestID(1)});
    EXPECT_EQ(run(source->pendingCount()), 0u);
    EXPECT_THAT(storedPending(), IsEmpty());
    EXPECT_EQ(run(source->statusText()), noHookYet);
}

// A request is dropped when a newer one of the same conversation arrives with another generation.
// Requests received later, from the same generation or from another conversation stay.
TEST_F(CursorDesktopPending, ANewGenerationReplacesOnlyOlderRequestsOfItsConversation) {
    registered({.id = requestID(1), .receivedAt = 10, .generation = "g1"});
    registered({.id = requestID(2), .receivedAt = 30, .generation = "g1"}); // its hook overtook the new one
    registered({.id = requestID(3),
                .receivedAt = 10,
                .generation = "g1",
                .conversation = std::string(otherConversation)});
    // Received at 5, it is older than the g1 requests of its conversation, so it replaces none of
    // them.
    registered({.id = requestID(4), .receivedAt = 5, .generation = "g2"});
    // Received at 20, it drops request 1 (10, g1). Request 2 stays because 30 is later, and
    // request 4 because it is g2 too.
    registered({.id = requestID(5), .receivedAt = 20, .generation = "g2"});
    EXPECT_EQ(storedPending(), sorted({requestID(2), requestID(3), requestID(4), requestID(5)}));
    EXPECT_EQ(run(source->pendingCount()), 4u);
}

// The order of registration decides, not the time of receipt: request 2 wins although it was
// received at 10 and request 1 at 20.
TEST_F(CursorDesktopPending, OfTwoEditsOfOnePathOnlyTheLastRegisteredStays) {
    const std::string path = "/home/u/notes/todo.md";
    registered(
        {.id = requestID(1), .command = path, .receivedAt = 20, .kind = CursorDesktopRequestKind::edit});
    registered(
        {.id = requestID(2), .command = path, .receivedAt = 10, .kind = CursorDesktopRequestKind::edit});
    // Shell requests with the same text are distinct commands.
    registered({.id = requestID(3), .command = path});
    registered({.id = requestID(4), .command = path});
    EXPECT_EQ(storedPending(), sorted({requestID(2), requestID(3), requestID(4)}));
}

TEST_F(CursorDesktopPending, ARefusedEditHookDropsTheEditsOfItsConversationInAnyCase) {
    registered({.id = requestID(1), .command = "/home/u/a.txt", .kind = CursorDesktopRequestKind::edit});
    registered({.id = requestID(2), .command = "make"});
    registered({.id = requestID(3),
                .command = "/home/u/b.txt",
                .kind = CursorDesktopRequestKind::edit,
                .conversation = std::string(otherConversation)});

    clock.advance(60);
    // Without a conversation the refusal is only noted for the status; nothing can be matched, so
    // all three requests stay.
    run(source->refused("outside the workspace", std::nullopt));
    EXPECT_EQ(run(source->pendingCount()), 3u);
    EXPECT_THAT(run(source->statusText()),
                HasSubstr("last hook 3:05:05\u202FPM not registered: outside the workspace"));

    // The upper-case id still finds the conversation. Its edit goes, while its shell request and
    // the other conversation's edit stay.
    run(source->refused("hook rejected: unknown account", text::uppercased(fixtureConversation)));
    EXPECT_EQ(storedPending(), sorted({requestID(2), requestID(3)}));
}

// Earliest means by time of receipt: request 2 (10) goes before request 1 (20), though it was
// registered later.
TEST_F(CursorDesktopPending, ResolveRemovesOnlyTheEarliestMatchingRequest) {
    registered({.id = requestID(1), .command = "ls -la", .receivedAt = 20});
    registered({.id = requestID(2), .command = "ls -la", .receivedAt = 10});
    registered({.id = requestID(3), .command = "make", .receivedAt = 5, .generation = "g1"});
    const std::string conversation = text::uppercased(fixtureConversation);

    // Nothing of another generation or another command.
    run(source->resolve(conversation, "g9", std::nullopt));
    // The pending text is a prefix of this one; a prefix is not a match.
    run(source->resolve(conversation, std::nullopt, "ls -lah"));
    EXPECT_EQ(storedPending(), sorted({requestID(1), requestID(2), requestID(3)}));

    // Whitespace does not count in the comparison; the earlier of two matches goes.
    run(source->resolve(conversation, "g1", "ls\t-la\n"));
    EXPECT_EQ(storedPending(), sorted({requestID(1), requestID(3)}));
    // Without generation and command, the oldest request of the conversation goes.
    run(source->resolve(conversation, std::nullopt, std::nullopt));
    // Request 3, received at 5, was older than request 1, received at 20.
    EXPECT_EQ(storedPending(), sorted({requestID(1)}));

    // Unlike resolve(), this clears the whole conversation and not one request.
    run(source->resolveConversation(conversation));
    EXPECT_THAT(storedPending(), IsEmpty());
}

// The lifetime is 900 seconds and its end is exclusive: at 899 seconds the request is restored, at
// exactly 900 it is not.
TEST_F(CursorDesktopPending, AStoredRequestIsRestoredOnlyWithinItsLifetime) {
    store.savePending({request({.id = requestID(1), .receivedAt = -899}),
                       request({.id = requestID(2), .receivedAt = -900})});
    source = build();
    EXPECT_EQ(run(source->pendingCount()), 1u);
    // The next change writes what the source holds.
    registered({.id = requestID(3), .conversation = std::string(otherConversation)});
    EXPECT_EQ(storedPending(), sorted({requestID(1), requestID(3)}));
}

// stop() empties the table in memory but leaves the pending file alone; otherwise a restart would
// lose requests that Cursor still waits on.
TEST_F(CursorDesktopPending, StoppingKeepsTheRequestsForTheNextSource) {
    registered({.id = requestID(1)});
    registered({.id = requestID(2), .kind = CursorDesktopRequestKind::edit, .generation = "g1"});
    run(source->stop());
    EXPECT_EQ(run(source->pendingCount()), 0u);
    EXPECT_EQ(storedPending(), sorted({requestID(1), requestID(2)}));

    // Well inside the 900 seconds, so both requests are still restorable.
    clock.advance(600);
    source = build();
    EXPECT_EQ(run(source->pendingCount()), 2u);
}

} // namespace
} // namespace corvane::cursorDesktopPendingTests
