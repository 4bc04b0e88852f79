#pragma once

#include <boost/asio/awaitable.hpp>
#include <string>
#include <vector>

namespace corvane {

// Makes workspaces canonical for the busy-workspace check, so that two spellings of one folder
// compare alike. It looks at the files, so it runs off the engine's strand and is awaited there.
class WorkspaceCanonicaliser {
public:
    virtual ~WorkspaceCanonicaliser() = default;

    // The canonical form of each workspace, in order.
    virtual boost::asio::awaitable<std::vector<std::string>>
    canonical(std::vector<std::string> workspaces) = 0;

protected:
    WorkspaceCanonicaliser() = default;
    WorkspaceCanonicaliser(const WorkspaceCanonicaliser&) = default;
    WorkspaceCanonicaliser& operator=(const WorkspaceCanonicaliser&) = default;
};

} // namespace corvane
