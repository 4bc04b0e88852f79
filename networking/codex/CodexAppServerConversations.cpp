// The conversation listing and reading of CodexAppServer.
#include "domain/codex/CodexConversationOrigin.hpp"
#include "domain/codex/CodexPageCursor.hpp"
#include "domain/codex/CodexThreadAnswers.hpp"
#include "domain/codex/RolloutRecord.hpp"
#include "domain/core/Refusal.hpp"
#include "domain/json/Json.hpp"
#include "networking/codex/CodexAppServer.hpp"
#include "networking/codex/CodexAppServerCore.hpp"
#include "platform/locale/CurrentTimeZone.hpp"
#include "storage/codex/CodexSessionLogs.hpp"

#include <chrono>
#include <cmath>
#include <exception>
#include <limits>
#include <variant>

namespace corvane {

using json::Json;

namespace {

// No turn is read in more than 100 pages of 100 items: a peer that keeps handing out new cursors
// must not hold the client for ever. The conversation listing has no such bound, as a history may
// hold any number of conversations: there a cursor handed out twice ends it, and it holds one page
// at a time.
constexpr std::size_t itemPageLimit = 100;
// The newest turns whose user messages a read collects.
constexpr int turnsRead = 3;

// A listed conversation that the listing reads: its id, revision and name.
struct ListedThread {
    ConversationRef id;
    double revision = 0; // "updatedAt"; 0 when it has none
    std::optional<std::string> name;
};

std::optional<ListedThread> listedThread(const Json& element) {
    if (!CodexConversationOrigin::isUserConversation(element))
        return std::nullopt;
    const std::string* id = rollout::textMember(element, "id");
    // A conversation listed under a text that is no key is taken for one listed without an id.
    std::optional<CodexThreadState> found = id ? CodexThreadState::found(*id) : std::nullopt;
    if (!found)
        return std::nullopt;
    const std::string* name = rollout::textMember(element, "name");
    return ListedThread{.id = std::move(found->id),
                        .revision = rollout::numberMember(element, "updatedAt").value_or(0),
                        .name = name ? std::optional<std::string>(*name) : std::nullopt};
}

// Gives a usage-limit stop the reset that Codex's own quota snapshot of that turn holds, when the
// conversation's rollout records the same stop (the app-server gives its end in whole seconds);
// the reset that the stop's message names stands otherwise.
void preferSnapshotReset(CodexThreadState& state, const std::string& home, const text::TimeZone& zone) {
    // Only a conversation of this home has a rollout in it.
    const auto* conversation = std::get_if<CodexConversationReference>(&state.id.form());
    if (!state.failureID || !state.failedAt || !conversation)
        return;
    std::optional<CodexUsageLimitHit> hit;
    try {
        hit = CodexSessionLogs(home).threadUsageLimitHit(*conversation, zone);
    } catch (const std::exception&) {
        return; // no readable rollout: the message's reset stands
    }
    if (hit && std::abs(hit->failedAt.secondsSince(*state.failedAt)) < 1)
        state.resetsAt = hit->resetsAt;
}

std::string failureText(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& error) {
        return error.what();
    }
}

} // namespace

asio::awaitable<std::vector<CodexThreadState>> CodexAppServer::list() {
    return onStrand([core = core_] { return core->listOnStrand(); });
}

asio::awaitable<std::vector<CodexThreadState>> CodexAppServer::Core::listOnStrand() {
    std::vector<CodexThreadState> threads;
    CodexPageCursor cursor(std::numeric_limits<std::size_t>::max());
    do {
        std::string method = "thread/list";
        JSONValue params(Json{{"limit", codexPageSize},
                              {"sourceKinds", CodexConversationOrigin::sourceKinds()},
                              {"useStateDbOnly", true},
                              {"sortKey", "updated_at"},
                              {"cursor", cursor.cursor()}});
        const JSONValue page = co_await requestOnStrand(std::move(method), std::move(params));
        for (const Json& element : CodexThreadAnswers::pageData(page)) {
            const std::optional<ListedThread> listed = listedThread(element);
            if (!listed)
                continue;
            if (listed->revision != 0) {
                const auto cached = threadsByRevision_.find(listed->id);
                if (cached != threadsByRevision_.end() && cached->second.standsFor(listed->revision)) {
                    threads.push_back(cached->second.state);
                    continue;
                }
            }
            std::exception_ptr failure;
            try {
                const double askedInSecond = std::floor(
                    std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch())
                        .count());
                CodexThreadState state = co_await readOnStrand(listed->id, listed->name);
                threadsByRevision_.insert_or_assign(
                    listed->id,
                    ReadThread{.revision = listed->revision, .state = state, .askedInSecond = askedInSecond});
                threads.push_back(std::move(state));
            } catch (...) {
                failure = std::current_exception();
            }
            // One conversation that cannot be read does not end the listing.
            if (failure)
                threads.push_back(
                    CodexThreadState{.id = listed->id, .known = false, .issue = failureText(failure)});
        }
        if (!cursor.advance(page.json()))
            break;
    } while (true);
    co_return threads;
}

asio::awaitable<CodexThreadState> CodexAppServer::read(std::string id, std::optional<std::string> name) {
    return onStrand(
        [core = core_, id = std::move(id), name = std::move(name)]() -> asio::awaitable<CodexThreadState> {
            const std::optional<CodexThreadState> found = CodexThreadState::found(id);
            if (!found)
                throw Refusal::invalid(std::string(ConversationRef::unknownForm));
            co_return co_await core->readOnStrand(found->id, name);
        });
}

asio::awaitable<CodexThreadState> CodexAppServer::Core::readOnStrand(const ConversationRef& thread,
                                                                     const std::optional<std::string>& name) {
    const std::string& id = thread.key(); // the thread id the app-server is asked for
    std::string method = "thread/read";
    JSONValue params(Json{{"threadId", id}, {"includeTurns", false}});
    const JSONValue read = co_await requestOnStrand(std::move(method), std::move(params));
    const Json& answer = CodexThreadAnswers::supportedThread(id, read);

    method = "thread/turns/list";
    params = JSONValue(
        Json{{"threadId", id}, {"limit", turnsRead}, {"sortDirection", "desc"}, {"itemsView", "summary"}});
    const JSONValue turnsPage = co_await requestOnStrand(std::move(method), std::move(params));
    const Json& turns = CodexThreadAnswers::pageData(turnsPage);
    const text::TimeZone zone = platform::currentTimeZone();
    CodexThreadState state = CodexThreadAnswers::threadState(thread, name, answer, turns, zone);
    preferSnapshotReset(state, home_, zone);

    for (const Json& turn : turns) {
        const std::string* turnID = turn.is_object() ? rollout::textMember(turn, "id") : nullptr;
        if (!turnID)
            continue;
        CodexPageCursor cursor(itemPageLimit);
        do {
            method = "thread/items/list";
            params = JSONValue(Json{{"threadId", id},
                                    {"turnId", *turnID},
                                    {"limit", codexPageSize},
                                    {"sortDirection", "asc"},
                                    {"cursor", cursor.cursor()}});
            const JSONValue items = co_await requestOnStrand(std::move(method), std::move(params));
            CodexThreadAnswers::addItems(state, *turnID, turn, items);
            if (!cursor.advance(items.json()))
                break;
        } while (true);
    }
    co_return state;
}

} // namespace corvane
