// The source-stopped check of CodexAppServer: whether a turn of a desktop conversation has
// verifiably come to rest, from the app-server's answers alone.
#include "domain/codex/CodexAppServerStopEvidence.hpp"
#include "domain/codex/CodexPageCursor.hpp"
#include "domain/codex/CodexThreadAnswers.hpp"
#include "domain/codex/RolloutRecord.hpp"
#include "domain/core/DataFault.hpp"
#include "domain/core/Uuid.hpp"
#include "domain/json/Json.hpp"
#include "networking/codex/CodexAppServer.hpp"
#include "networking/codex/CodexAppServerCore.hpp"
#include "platform/files/WorkspaceContainment.hpp"

#include <algorithm>
#include <limits>
#include <unordered_set>

namespace corvane {

using json::Json;

namespace {

// Both limits count elements over all pages of one listing. Going past one throws DataFault from
// listAll, so an oversized conversation gives an error and not the answer false.
constexpr std::size_t turnLimit = 500;
constexpr std::size_t itemLimit = 10000;

// Raised when an item is not settled: the check's answer is then false, not an error.
struct StopItemFailure {
    enum class Kind { incomplete };
    Kind kind = Kind::incomplete;
};

// The result points into the answer's document, or at a shared null when there is no "thread"
// member, so the answer must outlive it. The callers copy it into a JSONValue at once.
const Json& threadOf(const JSONValue& answer) {
    static const Json null;
    const Json& document = answer.json();
    const Json* thread = document.is_object() ? rollout::member(document, "thread") : nullptr;
    return thread ? *thread : null;
}

// The ids of the items must be texts, each once.
bool hasDistinctIDs(const std::vector<Json>& elements, const auto& idOf) {
    // A missing id fails just as a repeated one does. An empty list passes, so the callers rule
    // that out beforehand.
    std::unordered_set<std::string> ids;
    for (const Json& element : elements) {
        const std::string* id = idOf(element);
        if (!id || !ids.insert(*id).second)
            return false;
    }
    return true;
}

} // namespace

// Requests page after page and gathers the elements in the order the peer gives them. The base
// parameters carry what differs between listings, such as the sort direction, while the thread,
// page size and cursor are set here.
asio::awaitable<std::vector<Json>> CodexAppServer::Core::listAll(const std::string& method,
                                                                 const std::string& thread, Json baseParams,
                                                                 std::size_t limit,
                                                                 const ElementTransform& transform) {
    std::vector<Json> collected;
    // Every page but the last holds at least one element, so the limit bounds the pages too.
    CodexPageCursor cursor(std::numeric_limits<std::size_t>::max());
    do {
        // Each page starts from a fresh copy, since the parameters are moved into the request
        // while the base is needed again for the next page.
        Json params = baseParams;
        params["threadId"] = thread;
        params["limit"] = codexPageSize;
        params["cursor"] = cursor.cursor();
        std::string name = method;
        JSONValue pageParams(std::move(params));
        const JSONValue page = co_await requestOnStrand(std::move(name), std::move(pageParams));
        const Json& data = CodexThreadAnswers::pageData(page);
        // Checked before anything of the page is kept: with a limit of 500 and 480 collected, a
        // page of 30 would make 510 and throws, while a page of 20 still fits.
        if (data.size() > codexPageSize || collected.size() + data.size() > limit)
            throw DataFault(DataFault::invalid);
        for (const Json& element : data) {
            if (!transform) {
                collected.push_back(element);
                continue;
            }
            std::optional<Json> kept = transform(element);
            // The first element turned down ends the listing, so no further pages are requested.
            if (!kept)
                throw StopItemFailure{};
            collected.push_back(std::move(*kept));
        }
        if (!cursor.advanceStrictly(page.json(), !data.empty()))
            break;
    } while (true);
    co_return collected;
}

asio::awaitable<bool> CodexAppServer::sourceStopped(std::string thread, std::string turn,
                                                    std::string workspace, Date now) {
    return onStrand([core = core_, thread = std::move(thread), turn = std::move(turn),
                     workspace = std::move(workspace), now]() -> asio::awaitable<bool> {
        co_return co_await core->sourceStoppedOnStrand(thread, turn, workspace, now);
    });
}

// Works from cheap checks to costly ones and answers false at the first that does not hold. Failed
// requests and malformed or oversized listings are thrown to the caller instead. The conversation
// and the newest turn are read again at the end, because the answers come from separate requests
// between which the conversation can change.
asio::awaitable<bool> CodexAppServer::Core::sourceStoppedOnStrand(const std::string& thread,
                                                                  const std::string& turn,
                                                                  const std::string& workspace, Date now) {
    // These cases are answered without sending a request.
    if (accountOnly_ || !Uuid::parse(thread) || !Uuid::parse(turn))
        co_return false;
    const WorkspaceFolder folder = platform::workspaceFolder(workspace);

    std::string method = "thread/read";
    const JSONValue readParams(Json{{"threadId", thread}, {"includeTurns", false}});
    const JSONValue firstRead = co_await requestOnStrand(method, readParams);
    // An own copy, kept for the comparison with the second read below.
    const JSONValue conversation(threadOf(firstRead));
    if (!CodexAppServerStopEvidence::isIdleOwnedThread(conversation, thread, folder))
        co_return false;

    // Arguments are named values: GCC 12 mishandles temporaries made inside a co_await expression.
    const std::string turnsMethod = "thread/turns/list";
    Json turnsParams = {{"sortDirection", "desc"}, {"itemsView", "summary"}};
    const std::vector<Json> turns = co_await listAll(turnsMethod, thread, std::move(turnsParams), turnLimit);
    // The listing is in descending order, so the front is the newest turn. A turn that has been
    // followed by another is therefore answered with false, even if it has settled.
    if (turns.empty() || !rollout::textMemberIs(turns.front(), "id", turn))
        co_return false;
    std::unordered_set<std::string> turnIDs;
    // Older turns count as well: one unsettled turn anywhere in the conversation makes the answer
    // false.
    for (const Json& each : turns) {
        if (!CodexAppServerStopEvidence::isSettledTurn(JSONValue(each), now))
            co_return false;
    }
    // Must come before the ids are gathered, as it proves that each turn has a text id, which the
    // loop below dereferences unchecked.
    if (!hasDistinctIDs(turns, [](const Json& each) { return rollout::textMember(each, "id"); }))
        co_return false;
    for (const Json& each : turns)
        turnIDs.insert(*rollout::textMember(each, "id"));

    // Only what the later steps read is kept of each item, so that 10,000 of them stay small.
    const auto settledItemSummary = [&](const Json& element) -> std::optional<Json> {
        // The check gets the ids of all listed turns, so turnIDs has to be filled before the items
        // are listed.
        if (!CodexAppServerStopEvidence::isSettledItem(JSONValue(element), folder, turnIDs))
            return std::nullopt;
        const Json& item = element["item"];
        // An item without a type is kept with a null one, which cannot match "userMessage" later.
        return Json{{"turnId", element["turnId"]},
                    {"item", {{"id", item["id"]}, {"type", item.value("type", Json())}}}};
    };
    const std::string itemsMethod = "thread/items/list";
    Json itemsParams = {{"sortDirection", "asc"}};
    std::vector<Json> items;
    bool incomplete = false;
    try {
        items = co_await listAll(itemsMethod, thread, std::move(itemsParams), itemLimit, settledItemSummary);
    } catch (const StopItemFailure&) {
        // Just the unsettled item becomes the answer false; a DataFault or a failed request passes
        // through this handler to the caller.
        incomplete = true;
    }
    if (incomplete || items.empty())
        co_return false;
    // The ids must be distinct across the whole conversation, not merely within one turn.
    if (!hasDistinctIDs(items, [](const Json& each) { return rollout::textMember(each["item"], "id"); }))
        co_return false;
    // The items cover all turns, so the turn id is compared too: a user message in an older turn
    // does not count for this one.
    const bool userMessage = std::ranges::any_of(items, [&turn](const Json& each) {
        return rollout::textMemberIs(each, "turnId", turn) &&
               rollout::textMemberIs(each["item"], "type", "userMessage");
    });
    if (!userMessage)
        co_return false;

    method = "thread/backgroundTerminals/list";
    const JSONValue terminalsParams(Json{{"threadId", thread}, {"limit", codexPageSize}});
    const JSONValue terminals = co_await requestOnStrand(method, terminalsParams);
    const Json& answer = terminals.json();
    const Json* data = answer.is_object() ? rollout::member(answer, "data") : nullptr;
    const Json* next = answer.is_object() ? rollout::member(answer, "nextCursor") : nullptr;
    // Nothing but an empty list with no further page passes. An empty "data" with a "nextCursor"
    // of "x" gives false, as does an answer without "data"; a missing or null cursor is fine.
    if (!data || !data->is_array() || !data->empty() || (next && !next->is_null()))
        co_return false;

    // The conversation and its newest turn must not have moved while the items were listed.
    method = "thread/read";
    // Sent with the same parameters as the first read, so that the two answers can be compared as
    // whole values.
    const JSONValue secondRead = co_await requestOnStrand(method, readParams);
    const JSONValue conversationAgain(threadOf(secondRead));
    if (!(conversationAgain == conversation) ||
        !CodexAppServerStopEvidence::isIdleOwnedThread(conversationAgain, thread, folder))
        co_return false;

    method = "thread/turns/list";
    const JSONValue newestParams(
        Json{{"threadId", thread}, {"limit", 1}, {"sortDirection", "desc"}, {"itemsView", "summary"}});
    const JSONValue newest = co_await requestOnStrand(method, newestParams);
    // The client can be stopped while this coroutine is suspended in a request, so the flag is
    // looked at once more after the last one.
    if (stopped_)
        co_return false;
    const Json& newestAnswer = newest.json();
    const Json* newestData = newestAnswer.is_object() ? rollout::member(newestAnswer, "data") : nullptr;
    if (!newestData || !newestData->is_array() || newestData->empty())
        co_return false;
    // The whole turn is compared, not just its id. A turn begun in the meantime would now be at
    // the front, and a change to the old one would show in its content. The sort direction and
    // items view match the first listing, so an unchanged turn has the same form in both.
    co_return JSONValue(newestData->front()) == JSONValue(turns.front());
}

} // namespace corvane
