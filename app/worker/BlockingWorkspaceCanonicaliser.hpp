#pragma once

#include "engine/continuation/WorkspaceCanonicaliser.hpp"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <string>
#include <utility>
#include <vector>

namespace corvane {

// Makes workspaces canonical on the blocking executor: following their links looks at the files.
class BlockingWorkspaceCanonicaliser final : public WorkspaceCanonicaliser {
public:
    explicit BlockingWorkspaceCanonicaliser(boost::asio::any_io_executor blocking)
        : blocking_(std::move(blocking)) {}

    boost::asio::awaitable<std::vector<std::string>> canonical(std::vector<std::string> workspaces) override;

private:
    boost::asio::any_io_executor blocking_;
};

} // namespace corvane
