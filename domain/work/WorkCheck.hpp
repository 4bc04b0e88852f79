#pragma once

#include "domain/core/EnumText.hpp"
#include "domain/core/Uuid.hpp"

#include <boost/describe/class.hpp>
#include <string>

namespace corvane {

// One check a task's agent must run and report.
struct WorkCheck {
    // What counts as the check's evidence.
    enum class Kind {
        command,  // a command's output, with its exit code
        artifact, // artifact paths or exact response text
        gui,      // actual GUI execution and validation
    };
    BOOST_DESCRIBE_NESTED_ENUM(Kind, command, artifact, gui)

    Uuid id;
    std::string name; // what the check verifies, in the user's words
    Kind kind{};

    friend bool operator==(const WorkCheck&, const WorkCheck&) = default;
};
BOOST_DESCRIBE_STRUCT(WorkCheck, (), (id, name, kind))

} // namespace corvane
