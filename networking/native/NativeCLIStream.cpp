/*
 * Extracts one marked report from an agent's answer and accepts it only for the expected run and
 * thread.
 */
#include "networking/native/NativeCLIStream.hpp"

#include "domain/hook/HookWireError.hpp"
#include "domain/json/Codec.hpp"

namespace corvane::NativeCLIStream {
namespace {

constexpr std::string_view opening = "[CORVANE-RESULT]";
constexpr std::string_view closing = "[/CORVANE-RESULT]";
constexpr std::size_t blockLimit = 16384;

} // namespace

std::optional<WorkReport> reportEnvelope(std::string_view answer, const Uuid& runID,
                                         std::string_view thread) {
    const auto start = answer.find(opening);
    if (start == std::string_view::npos)
        return std::nullopt;
    const auto bodyStart = start + opening.size();
    // The whole remainder is searched, so a second opening marker is refused even after a complete
    // block.
    if (answer.find(opening, bodyStart) != std::string_view::npos)
        throw HookWireError(HookWireError::invalid);
    // Searching from the body ignores a closing marker that precedes the opening one.
    const auto end = answer.find(closing, bodyStart);
    if (end == std::string_view::npos)
        return std::nullopt;
    const std::string_view block = answer.substr(bodyStart, end - bodyStart);
    // The markers are not counted, and a body of exactly 16384 bytes still passes.
    if (block.size() > blockLimit)
        throw HookWireError(HookWireError::tooLarge);
    WorkReport report = json::decodeText<WorkReport>(block);
    if (report.runID != runID || report.thread != thread)
        throw HookWireError(HookWireError::invalid);
    return report;
}

} // namespace corvane::NativeCLIStream
