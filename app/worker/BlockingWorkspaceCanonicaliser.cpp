#include "app/worker/BlockingWorkspaceCanonicaliser.hpp"

#include "platform/async/RunBlocking.hpp"
#include "platform/files/CanonicalPath.hpp"

#include <utility>

namespace corvane {

boost::asio::awaitable<std::vector<std::string>>
BlockingWorkspaceCanonicaliser::canonical(std::vector<std::string> workspaces) {
    // Named before it is awaited: GCC 12 destroys a capturing temporary of a co_await twice.
    auto canonicalise = [workspaces = std::move(workspaces)]() mutable {
        for (std::string& workspace : workspaces)
            workspace = platform::canonicalPath(workspace);
        return std::move(workspaces);
    };
    co_return co_await runBlocking(blocking_, std::move(canonicalise));
}

} // namespace corvane
