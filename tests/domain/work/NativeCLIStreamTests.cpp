// The fold of an agent tool's JSON event stream and the report block at the end of its answer.
#include "domain/core/DataFault.hpp"
#include "domain/json/Codec.hpp"
#include "domain/json/JsonError.hpp"
#include "domain/work/NativeCLIStream.hpp"

#include <gtest/gtest.h>
#include <ostream>
#include <variant>

namespace corvane::nativeCLIStreamTests {
namespace {

using Phase = CodexWorkState::Phase;

// Dereferencing the parse result relies on the literal being a well-formed UUID, since an empty
// optional here would be undefined behaviour.
const Uuid runID = *Uuid::parse("A1B2C3D4-0000-4000-8000-00000000000A");
const std::string threadID = "6f9619ff-8b86-d011-b42d-00cf4fc964ff";
// Differs from threadID in its first digit alone, so a case that swaps one for the other tests a
// comparison of the whole id.
const std::string otherID = "0f9619ff-8b86-d011-b42d-00cf4fc964ff";

// One line of `bytes` padded with a "pad" member so that the whole line, line feed included, is
// exactly `size` bytes long.
std::string paddedLine(const std::string& type, std::size_t size) {
    // For "turn.started" the head is 9 + 12 + 9 = 30 bytes and the tail 3, so size must be at
    // least 33; below that the unsigned subtraction wraps round to a huge pad length. The cases
    // use it on both sides of the size limit: a stream of exactly maximumBytes is folded, and one
    // byte more is refused.
    const std::string head = R"({"type":")" + type + R"(","pad":")";
    const std::string tail = "\"}\n";
    return head + std::string(size - head.size() - tail.size(), 'x') + tail;
}

struct ParseCase {
    const char* name;
    AgentProduct product;
    std::string bytes;
    // The id passed to parse for comparison with the one in the stream. A different id in the
    // stream is refused, while a stream that names no id is still accepted.
    std::optional<std::string> expected;
    std::optional<NativeCLIStream> result; // nothing: DataFault invalid
};

// GoogleTest finds this overload by argument-dependent lookup, so a failure shows the case's name
// instead of a raw dump of the struct's bytes.
void PrintTo(const ParseCase& parseCase, std::ostream* out) {
    *out << parseCase.name;
}

// The arguments follow the member order that the braced return needs: conversation id, whether
// work started, the terminal phase, the final text. Nothing in an optional means that the stream
// has not stated that fact.
NativeCLIStream facts(std::optional<std::string> id, bool started, std::optional<Phase> terminal,
                      std::optional<std::string> finalText) {
    return {std::move(id), started, terminal, std::move(finalText)};
}

// Must stay below threadID, because namespace-scope objects in one source file are initialised in
// the order of their definitions. The events contribute separate facts: the id, the start, the
// text and the end. A lone turn.completed therefore yields a completed phase with started still
// false.
const std::string codexTurn = R"({"type":"thread.started","thread_id":")" + threadID +
                              R"("})"
                              "\n"
                              R"({"type":"turn.started"})"
                              "\n"
                              R"({"type":"item.completed","item":{"type":"agent_message","text":"Done."}})"
                              "\n"
                              R"({"type":"turn.completed","usage":{}})"
                              "\n";

// The members are spliced in just before the closing brace of the result event, so the text has to
// begin with a comma. The phase depends on them: completed needs subtype "success" together with
// an explicit is_error of false, and leaving is_error out gives failed although the answer text is
// kept.
std::string claudeResult(const std::string& members) {
    return R"({"type":"system","session_id":")" + threadID +
           R"("})"
           "\n"
           R"({"type":"assistant","session_id":")" +
           threadID +
           R"("})"
           "\n"
           R"({"type":"result","session_id":")" +
           threadID + R"(","result":"Answer")" + members + "}\n";
}

// Line feeds decide how a broken line is treated. After turn.started, the fragment
// {"type":"turn.comp without a line feed is taken as still being written and skipped, but the same
// fragment followed by one is refused; a last line that is whole JSON counts even without its line
// feed. The products differ on ids: a Codex thread_id that is no UUID is skipped, whereas such a
// Claude session_id is refused and a numeric one ignored. Repeating the same thread is harmless,
// but a second id faults.
const ParseCase parseCases[] = {
    {"AnEmptyStream", AgentProduct::codex, "", std::nullopt,
     facts(std::nullopt, false, std::nullopt, std::nullopt)},
    {"OnlyLineFeeds", AgentProduct::claudeCode, "\n\n\n", std::nullopt,
     facts(std::nullopt, false, std::nullopt, std::nullopt)},
    {"AFullCodexTurn", AgentProduct::codex, codexTurn, std::nullopt,
     facts(threadID, true, Phase::completed, "Done.")},
    {"ACodexTurnThatFailed", AgentProduct::codex,
     R"({"type":"turn.started"})"
     "\n"
     R"({"type":"turn.failed"})"
     "\n",
     std::nullopt, facts(std::nullopt, true, Phase::failed, std::nullopt)},
    {"ACodexItemOfAnotherTypeKeepsTheText", AgentProduct::codex,
     codexTurn + R"({"type":"item.completed","item":{"type":"reasoning","text":"x"}})"
                 "\n",
     std::nullopt, facts(threadID, true, Phase::completed, "Done.")},
    {"ACodexMessageWithoutTextClearsIt", AgentProduct::codex,
     codexTurn + R"({"type":"item.completed","item":{"type":"agent_message"}})"
                 "\n",
     std::nullopt, facts(threadID, true, Phase::completed, std::nullopt)},
    {"ACodexThreadIdThatIsNoUuidIsSkipped", AgentProduct::codex,
     R"({"type":"thread.started","thread_id":"thread-1"})"
     "\n",
     std::nullopt, facts(std::nullopt, false, std::nullopt, std::nullopt)},
    {"TheSameCodexThreadTwice", AgentProduct::codex, codexTurn + codexTurn, std::nullopt,
     facts(threadID, true, Phase::completed, "Done.")},
    {"TwoCodexThreads", AgentProduct::codex,
     codexTurn + R"({"type":"thread.started","thread_id":")" + otherID + "\"}\n", std::nullopt, std::nullopt},
    {"AClaudeSuccess", AgentProduct::claudeCode, claudeResult(R"(,"subtype":"success","is_error":false)"),
     std::nullopt, facts(threadID, true, Phase::completed, "Answer")},
    {"AClaudeResultWithoutIsError", AgentProduct::claudeCode, claudeResult(R"(,"subtype":"success")"),
     std::nullopt, facts(threadID, true, Phase::failed, "Answer")},
    {"AClaudeResultOfAnotherSubtype", AgentProduct::claudeCode,
     claudeResult(R"(,"subtype":"error_max_turns","is_error":false)"), std::nullopt,
     facts(threadID, true, Phase::failed, "Answer")},
    {"AClaudeSessionIdThatIsNoUuid", AgentProduct::claudeCode,
     R"({"type":"system","session_id":"session-1"})"
     "\n",
     std::nullopt, std::nullopt},
    {"AClaudeSessionIdThatIsANumberIsIgnored", AgentProduct::claudeCode,
     R"({"type":"assistant","session_id":12})"
     "\n",
     std::nullopt, facts(std::nullopt, true, std::nullopt, std::nullopt)},
    {"ATruncatedLastLineWithoutLineFeedIsStillBeingWritten", AgentProduct::codex,
     R"({"type":"turn.started"})"
     "\n"
     R"({"type":"turn.comp)",
     std::nullopt, facts(std::nullopt, true, std::nullopt, std::nullopt)},
    {"ATruncatedLastLineWithItsLineFeed", AgentProduct::codex,
     R"({"type":"turn.started"})"
     "\n"
     R"({"type":"turn.comp)"
     "\n",
     std::nullopt, std::nullopt},
    {"ATruncatedLineBeforeOthers", AgentProduct::codex,
     R"({"type":"turn.comp)"
     "\n"
     R"({"type":"turn.started"})",
     std::nullopt, std::nullopt},
    {"AnUnfinishedLastLineThatIsWhole", AgentProduct::codex, R"({"type":"turn.completed"})", std::nullopt,
     facts(std::nullopt, false, Phase::completed, std::nullopt)},
    {"ALineThatIsNoObject", AgentProduct::codex, "[1]\n", std::nullopt, std::nullopt},
    {"TheLargestStream", AgentProduct::codex, paddedLine("turn.started", NativeCLIStream::maximumBytes),
     std::nullopt, facts(std::nullopt, true, std::nullopt, std::nullopt)},
    {"OneByteOverTheLargestStream", AgentProduct::codex,
     paddedLine("turn.started", NativeCLIStream::maximumBytes + 1), std::nullopt, std::nullopt},
    {"AnotherIdThanTheExpectedOne", AgentProduct::codex, codexTurn, otherID, std::nullopt},
    {"AnExpectedIdWhileTheStreamNamesNone", AgentProduct::codex,
     R"({"type":"turn.started"})"
     "\n",
     otherID, facts(std::nullopt, true, std::nullopt, std::nullopt)},
    {"AnotherProduct", AgentProduct::cursor, "", std::nullopt, std::nullopt},
};

class NativeCLIStreamParse : public ::testing::TestWithParam<ParseCase> {};

TEST_P(NativeCLIStreamParse, FoldsTheProductsGrammar) {
    const ParseCase& parseCase = GetParam();
    // A try block is used instead of EXPECT_THROW because the kind of the fault matters too. An
    // exception of an unrelated type escapes and GoogleTest reports it as a failure.
    if (!parseCase.result) {
        try {
            (void)NativeCLIStream::parse(parseCase.bytes, parseCase.product, parseCase.expected);
            ADD_FAILURE() << "the stream was accepted";
        } catch (const DataFault& error) {
            EXPECT_EQ(error.kind(), DataFault::invalid);
        }
        // Keeps control away from the comparison below, which dereferences the result and would be
        // undefined for a case without one.
        return;
    }
    EXPECT_EQ(NativeCLIStream::parse(parseCase.bytes, parseCase.product, parseCase.expected),
              *parseCase.result);
}

// The case names become part of the test names, so they must be unique and limited to letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Streams, NativeCLIStreamParse, ::testing::ValuesIn(parseCases),
                         [](const auto& tested) { return std::string(tested.param.name); });

// Gives a progress report unless final is set. The default key is the target the envelope tests
// pass in, so overriding the thread is how a test makes a report that belongs elsewhere.
WorkReport report(std::string thread = "cursor:cli:ab:6f9619ff-8b86-d011-b42d-00cf4fc964ff",
                  bool final = false) {
    WorkReport made;
    made.runID = runID;
    made.thread = ConversationRef::fromKey(thread);
    made.sequence = 2;
    made.final = final;
    return made;
}

// Puts prose before the block and a line feed after it, so a reader that expected the answer to
// consist of the block alone would fail.
std::string block(const std::string& body) {
    return "Done.\n[CORVANE-RESULT]" + body + "[/CORVANE-RESULT]\n";
}

// The body of a report block padded with spaces (which JSON skips) to exactly `size` bytes.
std::string paddedReport(std::size_t size) {
    // The size must not be smaller than the encoded report, or the subtraction wraps. The padding
    // counts towards the block limit: 16384 bytes are read and 16385 give tooLarge.
    const std::string encoded = json::encodeText(report());
    return encoded + std::string(size - encoded.size(), ' ');
}

// Nothing means that the call returned normally, whether or not it found a report. Exceptions
// other than DataFault pass through to the test.
std::optional<DataFault::Kind> envelopeFailure(const std::string& answer, bool final = false) {
    try {
        if (final)
            (void)NativeCLIStream::finalReport(answer, runID, report().thread);
        else
            (void)NativeCLIStream::reportEnvelope(answer, runID, report().thread);
    } catch (const DataFault& error) {
        return error.kind();
    }
    return std::nullopt;
}

TEST(NativeCLIStreamReportEnvelope, ReadsTheOneCompleteBlockOfTheRunsTarget) {
    const ConversationRef thread = report().thread;
    EXPECT_EQ(NativeCLIStream::reportEnvelope(block(json::encodeText(report())), runID, thread), report());
    EXPECT_EQ(NativeCLIStream::reportEnvelope(block(paddedReport(16384)), runID, thread), report());
    EXPECT_EQ(NativeCLIStream::reportEnvelope("Done.", runID, thread), std::nullopt);
    // An opening marker without its closing one counts as no block, not as a fault, even though
    // the text after it is broken JSON.
    EXPECT_EQ(NativeCLIStream::reportEnvelope("[CORVANE-RESULT]{", runID, thread), std::nullopt);
    // Without a closing marker there is no block, however many opening markers stand there.
    EXPECT_EQ(NativeCLIStream::reportEnvelope(R"([CORVANE-RESULT]{"a":1}[CORVANE-RESULT])", runID, thread),
              std::nullopt);

    EXPECT_EQ(envelopeFailure(block(json::encodeText(report("another")))), DataFault::invalid);
    // Once a complete block exists, a stray opening marker after it or inside it makes the answer
    // ambiguous, and it is refused instead of one block being picked.
    EXPECT_EQ(envelopeFailure(block(json::encodeText(report())) + "[CORVANE-RESULT]"), DataFault::invalid);
    EXPECT_EQ(envelopeFailure(block("[CORVANE-RESULT]" + json::encodeText(report()))), DataFault::invalid);
    EXPECT_EQ(envelopeFailure(block(paddedReport(16385))), DataFault::tooLarge);
    // The markers and JSON syntax are fine here, but the report's members are missing, so the
    // failure comes from decoding and has a different type.
    EXPECT_THROW(NativeCLIStream::reportEnvelope(block("{}"), runID, thread), json::DecodingError);
}

TEST(NativeCLIStreamReportEnvelope, AFinalReportMustBeFinal) {
    const ConversationRef thread = report().thread;
    EXPECT_EQ(NativeCLIStream::finalReport("Done.", runID, thread), std::nullopt);
    // reportEnvelope accepts this very block. finalReport raises a fault for it instead of
    // returning nothing, which keeps "no report" apart from "a report that is not final".
    EXPECT_EQ(envelopeFailure(block(json::encodeText(report())), true), DataFault::invalid);
    const WorkReport final = report(thread.key(), true);
    EXPECT_EQ(NativeCLIStream::finalReport(block(json::encodeText(final)), runID, thread), final);
}

} // namespace
} // namespace corvane::nativeCLIStreamTests
