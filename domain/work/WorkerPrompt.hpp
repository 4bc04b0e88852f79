#pragma once

#include "domain/core/Date.hpp"

#include <boost/describe/class.hpp>
#include <optional>
#include <string>

namespace corvane {

// An approval prompt that is waiting, as a worker snapshot lists it.
struct WorkerPrompt {
    std::string id; // the prompt's identifier
    std::string summary;
    std::optional<Date> deadline{}; // when its countdown ends, if it has one

    friend bool operator==(const WorkerPrompt&, const WorkerPrompt&) = default;
};
BOOST_DESCRIBE_STRUCT(WorkerPrompt, (), (id, summary, deadline))

} // namespace corvane
