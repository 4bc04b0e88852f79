#include "app/worker/BlockingWorkspaceCanonicaliser.hpp"

#include "platform/async/RunBlocking.hpp"
#include "platform/files/CanonicalPath.hpp"

#include <utility>

namespace corvane {

boost::asio::awaitable<std::vector<std::string>>
BlockingWorkspaceCanonicaliser::canonical(std::vector<std::string> workspaces) {
    co_return co_await runBlocking(blocking_, [workspaces = std::move(workspaces)]() mutable {
        for (std::string& workspace : workspaces)
            workspace = platform::canonicalPath(workspace);
        return std::move(workspaces);
    });
}

} // namespace corvane
