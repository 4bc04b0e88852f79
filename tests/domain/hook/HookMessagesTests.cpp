/*
 * Pins the messages that pass between the hook tool and the application: the payload and context
 * that make up a request, the request itself, and the frames and decisions that answer it. Most
 * tests start from one sample request, encode it, alter the JSON or the value, and check what
 * decoding makes of it. The rest hold the size rules, namely the input limit, the cut that fits a
 * request into a frame, and decoding time that grows linearly with the number of keys.
 */
#include "domain/approval/HookRequestSummary.hpp"
#include "domain/approval/WholeCommand.hpp"
#include "domain/core/WireError.hpp"
#include "domain/hook/HookFrame.hpp"
#include "domain/hook/HookRequest.hpp"
#include "domain/json/Codec.hpp"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <utility>

namespace corvane::hookMessagesTests {
namespace {

using json::decodeText;
using json::DecodingError;
using json::encodeText;

// Parsed from lower case on purpose: the expected texts use the upper-case form below, which shows
// that writing normalises the letters.
const Uuid requestID = *Uuid::parse("0f8e4c2a-1b3d-4e5f-8a9b-0c1d2e3f4a5b");
constexpr const char* requestIDText = "0F8E4C2A-1B3D-4E5F-8A9B-0C1D2E3F4A5B";

// Builds a new but equal request on each call, so a test may change its copy and still compare
// with a fresh one. The optional fields left unset here, such as cursorEvent, are the ones missing
// from the expected JSON.
HookRequest claudeRequest() {
    HookPayload payload;
    payload.hookEventName = "PermissionRequest";
    payload.sessionID = "s1";
    payload.cwd = "/work";
    payload.toolName = "Bash";
    payload.toolInput = json::decodeText<std::map<std::string, JSONValue>>(R"({"command":"ls"})");
    payload.toolUseID = "tu1";
    HookContext context;
    context.termProgram = "iTerm.app";
    context.iTermSessionID = "ABC";
    context.tty = "ttys004";
    context.entrypoint = "cli";
    return HookRequest(requestID, Agent::claudeCode, payload, context, 118);
}

TEST(HookRequest, JsonFormHasCamelCaseKeysAroundASnakeCasePayload) {
    const std::string text = encodeText(claudeRequest());
    // The exact text fixes key names and order. The envelope and context use camel case, while the
    // payload keeps the snake case of the hook input.
    EXPECT_EQ(
        text,
        std::string(R"({"version":2,"id":")") + requestIDText +
            R"(","agent":"claudeCode","payload":{"hook_event_name":"PermissionRequest","session_id":"s1",)"
            R"("cwd":"/work","tool_name":"Bash","tool_input":{"command":"ls"},"tool_use_id":"tu1"},)"
            R"("context":{"termProgram":"iTerm.app","iTermSessionID":"ABC","tty":"ttys004",)"
            R"("entrypoint":"cli"},"deadline":118})");
    EXPECT_EQ(decodeText<HookRequest>(text), claudeRequest());
}

TEST(HookRequest, ReadingLeavesVersionChecksToTheServerAndTreatsNullEventAsAbsent) {
    auto document = json::encode(claudeRequest());
    // An old version number must still decode, so that the receiver can see it and answer; a
    // failure here would hide the version from it.
    document["version"] = 1;
    EXPECT_EQ(json::decode<HookRequest>(document).version, 1);

    // Restores the version, so that the two reads below differ only in the null cursorEvent.
    document["version"] = 2;
    const HookRequest withoutEvent = json::decode<HookRequest>(document);
    document["cursorEvent"] = nullptr;
    EXPECT_EQ(json::decode<HookRequest>(document), withoutEvent);

    for (const char* key : {"version", "id", "agent", "payload", "context", "deadline"}) {
        // A fresh document each time, so that exactly one key is missing when decoding fails.
        auto incomplete = json::encode(claudeRequest());
        incomplete.erase(key);
        EXPECT_THROW(json::decode<HookRequest>(incomplete), DecodingError) << key;
    }
    auto badAgent = json::encode(claudeRequest());
    // The agent text must match a known name exactly, and "claude" is not "claudeCode".
    badAgent["agent"] = "claude";
    EXPECT_THROW(json::decode<HookRequest>(badAgent), DecodingError);
}

TEST(HookRequest, ZeroDeadlinesOfEitherSignAreEqualAndHashAlike) {
    // 0.0 and -0.0 compare equal but have different bits, so a hash taken from the raw bits would
    // break the rule that equal values hash alike.
    HookRequest positive = claudeRequest(), negative = claudeRequest();
    positive.deadline = 0.0;
    negative.deadline = -0.0;
    EXPECT_EQ(positive, negative);
    EXPECT_EQ(std::hash<HookRequest>{}(positive), std::hash<HookRequest>{}(negative));
    // Shows that the deadline does take part in equality, without which the checks above would
    // prove nothing.
    negative.deadline = 1;
    EXPECT_NE(positive, negative);
}

TEST(HookRequest, CarriesTheForwardedCursorEvent) {
    HookRequest request = claudeRequest();
    request.agent = Agent::cursor;
    request.cursorEvent = CursorHookEvent{"beforeShellExecution", "c1", "g1"};
    const auto read = decodeText<HookRequest>(encodeText(request));
    EXPECT_EQ(read, request);
    EXPECT_EQ(std::hash<HookRequest>{}(read), std::hash<HookRequest>{}(request));
    EXPECT_NE(read, claudeRequest());
}

TEST(HookFrame, AckAndDecisionInTheEnumerationForm) {
    const std::string id = requestIDText;
    // A case is written as an object with one key, the case name, whose values sit under "_0",
    // "_1" and so on by position.
    EXPECT_EQ(encodeText(HookFrame(hookframe::Ack{requestID})), R"({"ack":{"_0":")" + id + R"("}})");
    EXPECT_EQ(encodeText(HookFrame(hookframe::Decision{requestID, HookDecision::noDecision})),
              R"({"decision":{"_0":")" + id + R"(","_1":"noDecision"}})");
    // Reading is looser than writing: the id may be in lower case, and an unknown key beside the
    // case is ignored.
    EXPECT_EQ(decodeText<HookFrame>(R"({"ack":{"_0":"0f8e4c2a-1b3d-4e5f-8a9b-0c1d2e3f4a5b"},"note":1})"),
              HookFrame(hookframe::Ack{requestID}));
    EXPECT_EQ(decodeText<HookFrame>(R"({"decision":{"_0":")" + id + R"(","_1":"allow"}})"),
              HookFrame(hookframe::Decision{requestID, HookDecision::allow}));
}

TEST(HookFrame, RefusesAnythingButExactlyOneKnownCase) {
    const std::string id = requestIDText;
    // No key, two known cases, and only an unknown key. The last counts as none, because unknown
    // keys are skipped before counting.
    const std::string cases[] = {
        "{}",
        R"({"ack":{"_0":")" + id + R"("},"decision":{"_0":")" + id + R"(","_1":"allow"}})",
        R"({"note":{}})",
    };
    for (const auto& text : cases) {
        // Caught by hand because the message matters as well as the type. ADD_FAILURE does not
        // leave the test, so the remaining texts are still tried.
        try {
            decodeText<HookFrame>(text);
            ADD_FAILURE() << text;
        } catch (const DecodingError& error) {
            EXPECT_STREQ(error.what(), "Invalid number of keys found, expected one.") << text;
        }
    }
    // Each text names one known case, but its content is bad: a wrongly capitalised decision, a
    // missing second value, a malformed id. The last is wrapped in std::string because the braced
    // list needs a single element type.
    for (const std::string& text :
         {R"({"decision":{"_0":")" + id + R"(","_1":"Allow"}})", R"({"decision":{"_0":")" + id + R"("}})",
          std::string(R"({"ack":{"_0":"1234"}})")}) {
        EXPECT_THROW(decodeText<HookFrame>(text), DecodingError) << text;
    }
}

TEST(HookDecision, RawTextsAndTheExactAllowAnswer) {
    EXPECT_EQ(enumFromText<HookDecision>("allow"), HookDecision::allow);
    EXPECT_EQ(enumFromText<HookDecision>("noDecision"), HookDecision::noDecision);
    EXPECT_EQ(enumFromText<HookDecision>("tooLittleTime"), HookDecision::tooLittleTime);
    EXPECT_FALSE(enumFromText<HookDecision>("Allow"));
    EXPECT_EQ(encodeText(HookDecision::noDecision), R"("noDecision")");

    // Only allow produces an answer text. The other two decisions give no output at all, which
    // differs from an empty string.
    const auto allow = output(HookDecision::allow);
    ASSERT_TRUE(allow);
    EXPECT_EQ(
        *allow,
        R"({"hookSpecificOutput":{"hookEventName":"PermissionRequest","decision":{"behavior":"allow"}}})");
    // The length covers the JSON alone, so a trailing newline would fail here.
    EXPECT_EQ(allow->size(), 92u);
    EXPECT_FALSE(output(HookDecision::noDecision));
    EXPECT_FALSE(output(HookDecision::tooLittleTime));
}

// Hook input of exactly `size` bytes: a valid event whose session id pads it out.
std::string hookInputOfSize(std::size_t size) {
    const std::string frame = R"({"hook_event_name":"PermissionRequest","session_id":""})";
    std::string text = frame;
    // Inserts before the closing quote and brace, which are the last two characters. The frame is
    // 55 bytes long, so a size of 60 adds five x's; a size below 55 would wrap the unsigned count
    // and must not be passed.
    text.insert(frame.size() - 2, size - frame.size(), 'x');
    return text;
}

TEST(HookPayload, ParsesAtMostOneMebibyte) {
    // The limit is inclusive: exactly maximumBytes parses, and one byte more does not.
    EXPECT_EQ(HookPayload::parse(hookInputOfSize(HookPayload::maximumBytes)).hookEventName,
              "PermissionRequest");
    try {
        HookPayload::parse(hookInputOfSize(HookPayload::maximumBytes + 1));
        ADD_FAILURE() << "an oversized payload was parsed";
    } catch (const WireError& error) {
        // Too much input has its own error kind, distinct from the DecodingError that malformed
        // input gives.
        EXPECT_EQ(error.kind(), WireError::tooLarge);
    }
}

TEST(HookPayload, ReadsClaudeCodesInput) {
    const auto payload = HookPayload::parse(
        R"({"hook_event_name":"PermissionRequest","session_id":"s","tool_input":null,"permission_mode":"default"})");
    EXPECT_EQ(payload.hookEventName, "PermissionRequest");
    EXPECT_EQ(payload.sessionID, "s");
    EXPECT_FALSE(payload.toolInput);
    // The null tool_input and the unknown permission_mode both vanish when the payload is written
    // again.
    EXPECT_EQ(encodeText(payload), R"({"hook_event_name":"PermissionRequest","session_id":"s"})");

    const auto withInput =
        HookPayload::parse(R"({"hook_event_name":"E","session_id":"s","tool_input":{"n":[1,{}]}})");
    ASSERT_TRUE(withInput.toolInput);
    // JSON values compare by number, so the 1 that was read equals 1.0 here.
    EXPECT_EQ(withInput.toolInput->at("n"), decodeText<JSONValue>("[1.0,{}]"));

    // Missing required keys, a tool input that is not an object, a wrongly typed session id, a
    // document that is not an object, and text that is not JSON all end in the same error type.
    for (const char* bad : {R"({"hook_event_name":"E"})", R"({"session_id":"s"})",
                            R"({"hook_event_name":"E","session_id":"s","tool_input":"ls"})",
                            R"({"hook_event_name":"E","session_id":7})", "[]", "not json"}) {
        EXPECT_THROW(HookPayload::parse(bad), DecodingError) << bad;
    }
}

TEST(HookContext, FromEnvironmentKeepsTheSessionAfterTheFirstColon) {
    struct Case {
        const char* value;
        const char* expected;
    };
    // Only the first colon splits, so "a:b:c" keeps "b:c" and "a::b" keeps ":b". When nothing
    // follows the colon, the part before it is used, as in "w0t0p0:", and a lone ":" stays as it
    // is. An empty variable gives an empty text, not an absent one.
    const Case cases[] = {
        {"w0t0p0:ABC", "ABC"}, {"ABC", "ABC"}, {"a:b:c", "b:c"}, {"w0t0p0:", "w0t0p0"}, {"", ""}, {":", ":"},
        {":ABC", "ABC"},       {"a::b", ":b"},
    };
    for (const auto& c : cases) {
        const auto context = HookContext::fromEnvironment({{"ITERM_SESSION_ID", c.value}}, std::nullopt);
        EXPECT_EQ(context.iTermSessionID, c.expected) << c.value;
    }
}

TEST(HookContext, FromEnvironmentReadsItsVariables) {
    // The terminal comes from the second argument, not from the environment map.
    const auto onlyTty = HookContext::fromEnvironment({}, "ttys004");
    HookContext expected;
    expected.tty = "ttys004";
    EXPECT_EQ(onlyTty, expected);
    EXPECT_EQ(encodeText(onlyTty), R"({"tty":"ttys004"})");

    // An empty variable is kept as an empty text, and HOME, which the context has no use for, is
    // ignored.
    const auto full = HookContext::fromEnvironment({{"TERM_PROGRAM", "Apple_Terminal"},
                                                    {"CLAUDE_CODE_ENTRYPOINT", ""},
                                                    {"CORVANE_CURSOR_RUN_ID", "R1"},
                                                    {"HOME", "/home/u"}},
                                                   std::nullopt);
    // Starts over, so that the tty of the first half does not linger in the expected value.
    expected = HookContext();
    expected.termProgram = "Apple_Terminal";
    expected.entrypoint = "";
    expected.cursorRunID = "R1";
    EXPECT_EQ(full, expected);
}

// A request over the frame is cut to fit it, whatever fills it, and carries what it asked as it
// came: here numbers that no cut makes smaller, and texts of control characters, which grow six
// times when written, in every field, the whole command kept beside the summary included.
TEST(HookRequest, ACutRequestFitsTheFrameAndCarriesWhatItAsked) {
    const std::string controls(HookPayload::maximumBytes / 2, '\x01');
    // Each number adds five bytes with its comma, so the loop stops at 400,000 bytes and 80,000
    // numbers. The closing bracket is added where the text is decoded.
    std::string numbers = "[1e15";
    while (numbers.size() < 400000)
        numbers += ",1e15";
    HookRequest request = claudeRequest();
    request.payload.cwd = controls;
    // The command starts with a short readable line, which is what the summary text must show,
    // followed by the control characters that make the whole command too long to keep.
    request.payload.toolInput = std::map<std::string, JSONValue>{
        {"command", JSONValue(json::Json("rm -rf ~/probe-target\n" + controls))},
        {"pad", json::decodeText<JSONValue>(numbers + "]")}};
    request.context.termProgram = controls;
    request.context.tty = controls;

    const HookRequest cut = request.withinFrame(700000);
    // The encoded text must leave deadlineRoom bytes free within the frame limit; filling the
    // frame exactly would not be enough.
    EXPECT_LE(encodeText(cut).size() + HookRequest::deadlineRoom, hookframe::maximumBytes);
    EXPECT_EQ(cut.inputBytes, 700000);
    EXPECT_FALSE(cut.payload.toolInput);
    // Taken from the uncut request. The cut one has lost its tool input, so its own asked() must
    // give the same answer from the summary it carries.
    const HookRequestSummary::Summary asked = request.asked();
    ASSERT_TRUE(asked.wholeCommand);
    EXPECT_EQ(asked.text, "Bash: rm -rf ~/probe-target");
    EXPECT_EQ(asked.wholeCommand->text.size(), WholeCommand::maximumBytes);
    EXPECT_EQ(cut.summary, asked);
    EXPECT_EQ(cut.asked(), asked);
    // The cut text must still be valid to read back, control characters included.
    EXPECT_EQ(decodeText<HookRequest>(encodeText(cut)), cut);

    // A request that fits is sent as it is, and carries nothing of itself.
    EXPECT_EQ(claudeRequest().withinFrame(100), claudeRequest());
}

TEST(HookRequest, AToolInputOfManyKeysIsDecodedInTimeLinearInItsSize) {
    // 75,000 keys fill most of the 1 MiB a hook input may have. Looking each key up among the
    // ones before it took seconds at this size. Each decode (the hook tool's of its input, the
    // application's of the request) must grow with the input's size, not with its square: four
    // times the keys cost under eight times the time of the same run, so the figure holds on any
    // machine, however fast or busy. The time is the processor time of this thread, which other
    // work on a busy machine inflates little.
    const auto inputOf = [](std::size_t keys) {
        std::string input = R"({"hook_event_name":"PermissionRequest","session_id":"s1","tool_name":"Bash",)"
                            R"("tool_input":{)";
        // Starting at 1000000 gives all keys seven digits, so an entry takes 13 bytes with its
        // comma. 75,000 of them come to about 975,000 bytes, within the input limit.
        for (std::size_t i = 0; i < keys; ++i)
            input += (i == 0 ? "\"k" : ",\"k") + std::to_string(1000000 + i) + "\":1";
        return input + "}}";
    };
    const auto processorTime = [] {
        timespec now{};
        ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
    };
    // Hands the decoded value back with the time, so that the caller checks it outside the
    // measured stretch.
    const auto timed = [&](const auto& decode) {
        const auto start = processorTime();
        auto decoded = decode();
        return std::pair(std::move(decoded), std::chrono::duration<double>(processorTime() - start).count());
    };
    struct Times {
        double hook;
        double application;
    };
    const auto decodeBoth = [&](std::size_t keys) {
        const std::string input = inputOf(keys);
        // An input over the limit would be refused before its keys were decoded, and the time
        // would mean nothing.
        EXPECT_LE(input.size(), HookPayload::maximumBytes);
        const auto [payload, hookTime] = timed([&] { return HookPayload::parse(input); });
        EXPECT_TRUE(payload.toolInput && payload.toolInput->size() == keys);
        // The request carries the payload just parsed, so the second decode handles the same
        // number of keys as the first.
        const HookRequest sent(requestID, Agent::claudeCode, payload, HookContext{}, 118);
        const std::string text = encodeText(sent);
        const auto [received, applicationTime] = timed([&] { return decodeText<HookRequest>(text); });
        EXPECT_EQ(received, sent);
        return Times{hookTime, applicationTime};
    };

    // The best of three decodes of each size, taken in turns: a page fault or a cache flush that
    // another process causes on a loaded machine is charged to this thread's processor time too,
    // and in turns both sizes meet the same load.
    Times quarter{1e9, 1e9};
    // In seconds, and far above any real run, so the first measurement always replaces it.
    Times full{1e9, 1e9};
    for (int round = 0; round < 3; ++round) {
        // The pairs hold pointers because the loop copies them; the minimum must reach the outer
        // variables.
        for (auto [keys, best] :
             {std::pair{std::size_t{18750}, &quarter}, std::pair{std::size_t{75000}, &full}}) {
            const Times times = decodeBoth(keys);
            best->hook = std::min(best->hook, times.hook);
            best->application = std::min(best->application, times.application);
        }
    }
    // Four times the keys take about four times the time; looking keys up among the earlier ones
    // took sixteen.
    EXPECT_LT(full.hook, 8 * quarter.hook);
    EXPECT_LT(full.application, 8 * quarter.application);
}

} // namespace
} // namespace corvane::hookMessagesTests
