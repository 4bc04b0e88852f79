#pragma once

#include "domain/work/WorkerSnapshot.hpp"

#include <boost/describe/class.hpp>
#include <optional>
#include <string>

namespace corvane {

// The control socket's answer to one worker command: the snapshot when the command succeeded,
// otherwise the sentence that says why not. The server sets exactly one of the two.
struct ControlReply {
    std::optional<WorkerSnapshot> snapshot{};
    std::optional<std::string> issue{};

    friend bool operator==(const ControlReply&, const ControlReply&) = default;
};
BOOST_DESCRIBE_STRUCT(ControlReply, (), (snapshot, issue))

} // namespace corvane
