/*
 * Plays the chat side for both engines from one list of conversations that the test edits. Calls
 * that belong to a stage first go through pass(), where the test can park them, and only then log
 * themselves and look at the scripted failures and chats, so changes made during a hold count for
 * the held call. The work queue arrives through a small adapter that forwards to the same read and
 * delivery. A delivery is only logged; the test moves a conversation on with startTurn(),
 * finishTurn() or failAtUsageLimit().
 */
#include "tests/engine/support/ScriptedChatWorld.hpp"

#include <algorithm>
#include <utility>

namespace corvane::testing {

// The reference points into the vector, so adding another conversation may invalidate it; call
// find() again after that.
CodexThreadState& ScriptedChatWorld::add(CodexThreadState chat) {
    chats.push_back(std::move(chat));
    return chats.back();
}

CodexThreadState* ScriptedChatWorld::find(std::string_view id) {
    const auto found =
        std::ranges::find_if(chats, [&](const CodexThreadState& chat) { return chat.id.key() == id; });
    return found == chats.end() ? nullptr : &*found;
}

// Holds are a set: asking twice before the stage's next call still holds only one call.
void ScriptedChatWorld::holdNext(Stage stage) {
    held_.insert(stage);
}

void ScriptedChatWorld::release(Stage stage) {
    parked_.release(stage, true);
}

asio::awaitable<void> ScriptedChatWorld::pass(Stage stage) {
    // Erasing the hold before waiting uses it up, so a second call of the same stage passes
    // straight through while the first is parked.
    if (held_.erase(stage) == 0)
        co_return;
    waiting_.insert(stage);
    co_await parked_.wait(stage);
    waiting_.erase(stage);
}

asio::awaitable<ContinuationScan> ScriptedChatWorld::scan(ContinuationConfiguration) {
    co_await pass(Stage::scan);
    // Counted before the failure is thrown, so failed scans are included. The failure stays set
    // until the test clears it.
    ++scans;
    if (scanFailure)
        std::rethrow_exception(scanFailure);
    co_return ContinuationScan{.threads = chats, .connection = connection, .issue = scanIssue};
}

namespace {

std::string nameOf(const DispatchProgram& program) {
    return program.codex ? program.codex->selection() : "";
}

} // namespace

// Does not go through pass() and is not logged in programsRun. The counter rises first, so the
// first program is "program 1".
asio::awaitable<DispatchProgram> ScriptedChatWorld::program(ConversationRef, ContinuationConfiguration) {
    // Resolved in an empty setup: a selection that is not absolute names no executable, and
    // nothing is looked at.
    co_return DispatchProgram{CodexProgram(CodexConnectionSetup{}, "program " + std::to_string(++programs))};
}

asio::awaitable<CodexThreadState> ScriptedChatWorld::read(ConversationRef thread, ContinuationConfiguration,
                                                          DispatchProgram program) {
    co_await pass(Stage::read);
    // Both logs are written before the outcome is known, so a failing read or one of an unknown
    // conversation appears in them too. A scripted failure wins over a conversation with the same
    // key.
    programsRun.emplace_back(Stage::read, nameOf(program));
    const std::string& key = thread.key();
    reads.push_back(key);
    if (const auto failure = readFailures.find(key); failure != readFailures.end())
        std::rethrow_exception(failure->second);
    if (const CodexThreadState* chat = find(key))
        co_return *chat;
    CodexThreadState unknown{.id = thread};
    unknown.known = false;
    co_return unknown;
}

std::optional<std::string> ScriptedChatWorld::refusal(const ConversationRef&, std::string_view) const {
    return std::nullopt;
}

asio::awaitable<void> ScriptedChatWorld::deliver(ConversationRef thread, std::string message,
                                                 ContinuationConfiguration,
                                                 std::optional<Uuid> admittedForSend,
                                                 DispatchProgram program) {
    co_await pass(Stage::queue);
    programsRun.emplace_back(Stage::queue, nameOf(program));
    // The callback runs before queueFailure is checked, so it can make this very delivery fail. A
    // failed delivery leaves an entry in programsRun but none in deliveries.
    if (onQueue)
        onQueue(thread.key(), message);
    if (queueFailure)
        std::rethrow_exception(queueFailure);
    deliveries.push_back({thread.key(), std::move(message), admittedForSend});
}

asio::awaitable<std::optional<Uuid>> ScriptedChatWorld::admit(ConversationRef, CodexThreadState, std::string,
                                                              ContinuationConfiguration,
                                                              DispatchProgram program) {
    co_await pass(Stage::admit);
    programsRun.emplace_back(Stage::admit, nameOf(program));
    // The conversation and message offered are ignored; failed admissions count as well.
    ++admissions;
    if (admitFailure)
        std::rethrow_exception(admitFailure);
    co_return admitted;
}

asio::awaitable<void> ScriptedChatWorld::open(ConversationRef thread, ContinuationConfiguration,
                                              DispatchProgram program) {
    co_await pass(Stage::prepare);
    programsRun.emplace_back(Stage::prepare, nameOf(program));
    // Logged before the failure is thrown, so unlike deliveries, prepared also lists openings that
    // failed.
    prepared.push_back(thread.key());
    if (prepareFailure)
        std::rethrow_exception(prepareFailure);
}

// Takes no program, so programsRun gets no entry for this stage.
asio::awaitable<void> ScriptedChatWorld::unload(ConversationRef thread, ContinuationConfiguration) {
    co_await pass(Stage::unload);
    unloaded.push_back(thread.key());
    if (unloadFailure)
        std::rethrow_exception(unloadFailure);
}

namespace {

// The work queue's view of the world's conversations.
class WorldWorkChats final : public CodexWorkChats {
public:
    explicit WorldWorkChats(ScriptedChatWorld& world)
        : world_(world) {}

    asio::awaitable<CodexWorkState> observe(ConversationRef thread,
                                            ContinuationConfiguration configuration) override {
        // Going through the world's read shares its holds, failures and logs. The empty program is
        // logged as "", which tells these reads from those run by a resolved program.
        const CodexThreadState state =
            co_await world_.read(std::move(thread), std::move(configuration), DispatchProgram{});
        co_return CodexWorkState::observed(state);
    }
    asio::awaitable<void> deliver(ConversationRef thread, std::string message,
                                  ContinuationConfiguration configuration) override {
        return world_.deliver(std::move(thread), std::move(message), std::move(configuration), std::nullopt,
                              DispatchProgram{});
    }

private:
    ScriptedChatWorld& world_;
};

} // namespace

// The view keeps a reference to this world, which must outlive it.
std::shared_ptr<CodexWorkChats> ScriptedChatWorld::workChats() {
    return std::make_shared<WorldWorkChats>(*this);
}

// The conversation must already exist, since the result of find() is used unchecked; the same
// holds for the two methods below.
void ScriptedChatWorld::startTurn(std::string_view id, std::string turn, std::string message, Date now) {
    CodexThreadState& chat = *find(id);
    // The turn is copied here and moved only in the next statement; the other order would store an
    // emptied id in the message.
    chat.messages.push_back(CodexObservedMessage{turn, std::move(message), now});
    chat.latestTurn = std::move(turn);
    chat.latestTurnStartedAt = now;
    chat.latestTurnFinishedAt.reset();
    chat.phase = "running";
    chat.finalResponse.reset();
}

void ScriptedChatWorld::finishTurn(std::string_view id, std::string finalResponse) {
    CodexThreadState& chat = *find(id);
    // No time is passed in, so the turn ends at the moment it started: one begun at second
    // 1'800'000'000 also finishes then.
    chat.latestTurnFinishedAt = chat.latestTurnStartedAt;
    chat.phase = "completed";
    chat.finalResponse = std::move(finalResponse);
}

void ScriptedChatWorld::failAtUsageLimit(std::string_view id, std::string failureID, Date resetsAt,
                                         Date now) {
    CodexThreadState& chat = *find(id);
    chat.latestTurnFinishedAt = now;
    chat.phase = "failed";
    chat.failureID = std::move(failureID);
    chat.failedAt = now;
    chat.resetsAt = resetsAt;
}

} // namespace corvane::testing
