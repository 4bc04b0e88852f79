// The report block at the end of an agent's final answer.
#include "domain/hook/HookWireError.hpp"
#include "domain/json/Codec.hpp"
#include "domain/json/JsonError.hpp"
#include "networking/native/NativeCLIStream.hpp"

#include <gtest/gtest.h>

namespace corvane::nativeCLIStreamTests {
namespace {

// The parse result is dereferenced unchecked, so this text must stay a valid UUID.
const Uuid runID = *Uuid::parse("A1B2C3D4-0000-4000-8000-00000000000A");

WorkReport report(std::string thread = "cursor:cli:ab:6f9619ff-8b86-d011-b42d-00cf4fc964ff") {
    WorkReport made;
    made.runID = runID;
    made.thread = std::move(thread);
    made.sequence = 2;
    return made;
}

// The text before the block and the line break after it show that the block need not be the whole
// answer.
std::string block(const std::string& body) {
    return "Done.\n[CORVANE-RESULT]" + body + "[/CORVANE-RESULT]\n";
}

TEST(NativeCLIStreamReportEnvelope, ReadsTheOneCompleteBlockOfTheRunsTarget) {
    const std::string thread = report().thread;
    EXPECT_EQ(NativeCLIStream::reportEnvelope(block(json::encodeText(report())), runID, thread), report());
    // A missing block and one that is never closed both count as no report, not as an error.
    EXPECT_EQ(NativeCLIStream::reportEnvelope("Done.", runID, thread), std::nullopt);
    EXPECT_EQ(NativeCLIStream::reportEnvelope("[CORVANE-RESULT]{", runID, thread), std::nullopt);

    // Gives nullopt when nothing was thrown; an exception of another type passes through.
    const auto kindOf = [&](const std::string& answer) {
        try {
            NativeCLIStream::reportEnvelope(answer, runID, thread);
        } catch (const HookWireError& error) {
            return std::optional(error.kind());
        }
        return std::optional<HookWireError::Kind>();
    };
    EXPECT_EQ(kindOf(block(json::encodeText(report("another")))), HookWireError::invalid);
    // A second opening marker spoils a complete block, even without its own end.
    EXPECT_EQ(kindOf(block(json::encodeText(report())) + "[CORVANE-RESULT]"), HookWireError::invalid);
    // Spaces alone are no JSON either, so tooLarge shows that the size is checked before decoding.
    EXPECT_EQ(kindOf(block(std::string(16385, ' '))), HookWireError::tooLarge);
    EXPECT_THROW(NativeCLIStream::reportEnvelope(block("{}"), runID, thread), json::DecodingError);
}

} // namespace
} // namespace corvane::nativeCLIStreamTests
