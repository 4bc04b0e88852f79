// The unloading of a conversation by CodexAppServer: the daemon lets go of a conversation that
// nobody works in, so that another Codex can write it.
#include "domain/codex/CodexThreadAnswers.hpp"
#include "domain/core/Uuid.hpp"
#include "domain/json/Json.hpp"
#include "networking/codex/CodexAppServer.hpp"
#include "networking/codex/CodexAppServerCore.hpp"

#include <algorithm>
#include <optional>
#include <string>

namespace corvane {

using json::Json;

namespace {

// The listed id of the conversation `thread` names: conversation ids are compared as UUIDs,
// whatever case each side writes them in.
std::optional<std::string> listedID(const Json& data, const std::string& thread) {
    const std::optional<Uuid> wanted = Uuid::parse(thread);
    const auto names = [&](const Json& listed) {
        if (!listed.is_string())
            return false;
        const std::string& id = listed.get_ref<const std::string&>();
        return wanted ? Uuid::parse(id) == wanted : id == thread;
    };
    const auto found = std::ranges::find_if(data, names);
    if (found == data.end())
        return std::nullopt;
    return found->get<std::string>();
}

} // namespace

asio::awaitable<bool> CodexAppServer::unload(std::string thread) {
    return onStrand([core = core_, thread = std::move(thread)] { return core->unloadOnStrand(thread); });
}

asio::awaitable<bool> CodexAppServer::Core::unloadOnStrand(const std::string& thread) {
    // Arguments are named values: GCC 12 mishandles temporaries made inside a co_await expression.
    // Asked for no limit, the app-server lists every loaded conversation at once.
    std::string method = "thread/loaded/list";
    JSONValue params(Json::object());
    const JSONValue listed = co_await requestOnStrand(std::move(method), std::move(params));
    const std::optional<std::string> loaded = listedID(CodexThreadAnswers::pageData(listed), thread);
    if (!loaded)
        co_return false;

    // Joining a loaded conversation sets its unload delay; leaving it again is what the daemon
    // unloads it on.
    method = "thread/resume";
    params = JSONValue(
        Json{{"threadId", *loaded}, {"excludeTurns", true}, {"config", {{"thread_unload_delay_secs", 0}}}});
    co_await requestOnStrand(std::move(method), std::move(params));
    method = "thread/unsubscribe";
    params = JSONValue(Json{{"threadId", *loaded}});
    co_await requestOnStrand(std::move(method), std::move(params));
    co_return true;
}

} // namespace corvane
