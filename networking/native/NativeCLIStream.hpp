#pragma once

#include "domain/core/Uuid.hpp"
#include "domain/work/WorkReport.hpp"

#include <optional>
#include <string_view>

namespace corvane {

// What an agent's command-line output carries for the work queue.
namespace NativeCLIStream {

// The report an agent's final answer ends with, between "[CORVANE-RESULT]" and
// "[/CORVANE-RESULT]": nothing when the answer holds no complete block. Throws HookWireError
// tooLarge for a block over 16384 bytes, invalid for a second opening marker or a report of
// another run or target, and the codec's DecodingError for a block that is not a report.
std::optional<WorkReport> reportEnvelope(std::string_view answer, const Uuid& runID, std::string_view thread);

} // namespace NativeCLIStream
} // namespace corvane
