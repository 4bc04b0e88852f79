/*
 * Checks how the headless client reads its input and carries one command to the application and
 * its answer back, all inside the test process. The input tests hand real descriptors, of a file
 * or a pipe, to StandardInput. The client tests go through ClientRun, which passes arguments and a
 * descriptor to runHeadlessCommand, records the commands sent and the texts written, and answers
 * with a reply the test can replace. Each run is then judged by its exit code, by what was sent
 * and by which of the two streams was written to.
 */
#include "app/headless/HeadlessClient.hpp"
#include "app/headless/HeadlessOutput.hpp"
#include "app/headless/StandardInput.hpp"
#include "domain/core/Refusal.hpp"
#include "domain/json/Codec.hpp"
#include "domain/work/WorkReport.hpp"
#include "networking/control/WorkerClient.hpp"
#include "platform/files/FileDescriptor.hpp"
#include "tests/support/TemporaryDirectory.hpp"

#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sys/stat.h>
#include <unistd.h>

namespace corvane::headlessClientTests {
namespace {

// Standard input from a file of the given bytes.
struct InputFile {
    // Declared before the descriptor and so destroyed after it: the file is closed before its
    // folder goes.
    testing::TemporaryDirectory folder;
    platform::FileDescriptor descriptor;

    explicit InputFile(const std::string& bytes) {
        const auto path = folder / "input";
        // The stream is a temporary that is flushed and closed at the end of this statement, so
        // the open below sees all the bytes. Binary mode keeps them exactly as given.
        std::ofstream(path, std::ios::binary) << bytes;
        std::error_code error;
        descriptor = platform::FileDescriptor::open(path, O_RDONLY, 0, error);
        // An ASSERT would not compile in a constructor, because it returns from the function it
        // stands in.
        EXPECT_FALSE(error);
    }
    int get() const { return descriptor.get(); }
};

// The brackets and the zero take 3 bytes and spaces fill the rest: a size of 5 gives "[", two
// spaces and "0]". The size must be at least 3, since a smaller one would wrap around in the
// unsigned subtraction.
std::string validJSON(std::size_t size) {
    // An array of spaces and one zero: valid whatever its length.
    return "[" + std::string(size - 3, ' ') + "0]";
}

TEST(StandardInput, AcceptsExactlyOneMebibyte) {
    const std::string bytes = validJSON(StandardInput::maximumSize);
    const InputFile whole(bytes);
    EXPECT_EQ(StandardInput::read(whole.get()), bytes);

    // A trailing space leaves the JSON valid, so the length, one byte over the limit, is the sole
    // ground for the refusal.
    const InputFile more(bytes + " ");
    try {
        StandardInput::read(more.get());
        ADD_FAILURE() << "accepted";
    } catch (const Refusal& failure) {
        EXPECT_STREQ(failure.what(), "JSON input exceeds 1 MiB");
    }
}

TEST(StandardInput, ReadsAPipeToItsEndAndLeavesItOpen) {
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    const platform::FileDescriptor reading(ends[0]);
    {
        // This inner scope closes the writing end before the read. While a writing end is open, a
        // pipe reports no end of input and the read would wait forever. The two bytes fit in the
        // pipe's buffer, so writing them needs no reader.
        const platform::FileDescriptor writing(ends[1]);
        ASSERT_EQ(::write(writing.get(), "{}", 2), 2);
    }
    EXPECT_EQ(StandardInput::read(reading.get()), "{}");
    struct stat status {};
    // fstat succeeds on an open descriptor alone, which shows that read left closing it to its
    // owner.
    EXPECT_EQ(::fstat(reading.get(), &status), 0);
}

// A client run against a stand-in for the running application.
struct ClientRun {
    std::vector<WorkerCommand> sent;
    std::vector<std::string> out;
    std::vector<std::string> err;
    std::function<WorkerSnapshot()> answer = [] {
        return WorkerSnapshot{.configuration = {}, .heartbeat = Date{5}};
    };
    // Calls answer when a command arrives, so a test can replace answer alone and keep this reply.
    // It holds a pointer to this object, so a ClientRun is used where it was made and not copied.
    std::function<ControlReply()> reply = [this] { return ControlReply{.snapshot = answer()}; };

    // Returns the exit code. The default input of -1 is no valid descriptor and suits commands
    // that read no input.
    int operator()(const std::vector<std::string>& arguments, int input = -1) {
        const HeadlessStreams streams{
            .standardOutput = [this](std::string_view text) { out.emplace_back(text); },
            .standardError = [this](std::string_view text) { err.emplace_back(text); }};
        return runHeadlessCommand(
            arguments, input,
            [this](const WorkerCommand& command) {
                // Recorded before the reply is made, so a reply that throws still leaves the
                // command in the list.
                sent.push_back(command);
                return reply();
            },
            streams);
    }
};

TEST(HeadlessClient, PrintsTheAnswerInOneWrite) {
    ClientRun run;
    EXPECT_EQ(run({"--cursor-status"}), 0);
    EXPECT_EQ(run.sent, std::vector<WorkerCommand>{workerCommand::Snapshot{}});
    // The default snapshot has no Cursor part, which prints as null. One element holding both text
    // and newline proves the single write.
    EXPECT_EQ(run.out, std::vector<std::string>{"null\n"});
    EXPECT_TRUE(run.err.empty());

    const InputFile report(json::encodeText(WorkReport{}));
    EXPECT_EQ(run({"--worker-work-report"}, report.get()), 0);
    EXPECT_EQ(run.out.back(), "{\"accepted\":true}\n");
    EXPECT_EQ(run.sent.size(), 2u);
}

TEST(HeadlessClient, RefusalsAreWrittenToStandardErrorAndSendNothing) {
    // One byte over the limit but valid JSON, so the size is what gets refused.
    const InputFile tooLarge(validJSON(StandardInput::maximumSize + 1));
    const InputFile empty("");
    const struct {
        const char* name;
        std::vector<std::string> arguments;
        int input;
        std::string error;
    } cases[] = {
        {"usage",
         {"--worker-schedule", "c", "1441", "m"},
         -1,
         "Usage: --worker-schedule <chat> <minutes> <message>\n"},
        {"unknown", {"--worker-x"}, -1, "Unknown worker diagnostic\n"},
        {"too much input", {"--worker-work-report"}, tooLarge.get(), "JSON input exceeds 1 MiB\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ClientRun run;
        EXPECT_EQ(run(c.arguments, c.input), 1);
        EXPECT_TRUE(run.sent.empty());
        EXPECT_TRUE(run.out.empty());
        EXPECT_EQ(run.err, std::vector<std::string>{c.error});
    }

    // Empty input is no JSON: the decoder says why.
    ClientRun run;
    // The wording belongs to the decoder, so only its form is checked: one write, ending in a
    // newline, with some text before it.
    EXPECT_EQ(run({"--worker-work-put"}, empty.get()), 1);
    EXPECT_TRUE(run.sent.empty());
    ASSERT_EQ(run.err.size(), 1u);
    EXPECT_TRUE(run.err[0].ends_with("\n"));
    EXPECT_GT(run.err[0].size(), 1u);
}

TEST(HeadlessClient, TransportFailuresArePrintedAsTheyAre) {
    ClientRun run;
    run.answer = []() -> WorkerSnapshot {
        throw Refusal::unavailable("Open Corvane to use automation commands");
    };
    EXPECT_EQ(run({"--worker-status"}), 1);
    // The failure arises while the command is being answered, so unlike a refused command it has
    // already been sent.
    EXPECT_EQ(run.sent.size(), 1u);
    EXPECT_TRUE(run.out.empty());
    EXPECT_EQ(run.err, std::vector<std::string>{"Open Corvane to use automation commands\n"});
}

// A command that went out unanswered may still take effect: the client says so, never that it
// failed, and names the action a schedule would make, whose id the schedule carried.
TEST(HeadlessClient, ACommandLeftUnansweredIsReportedAsMaybeDoneWithItsActionsId) {
    ClientRun run;
    run.reply = []() -> ControlReply { throw WorkerClient::Unanswered(); };
    EXPECT_EQ(run({"--worker-schedule", "chat", "5", "go on"}), 1);
    ASSERT_EQ(run.sent.size(), 1u);
    // A copy, not a reference: later runs append to the list and may move its elements, and this
    // id is compared again at the end.
    const workerCommand::Schedule schedule = std::get<workerCommand::Schedule>(run.sent[0]);
    ASSERT_TRUE(schedule.id);
    ASSERT_EQ(run.err.size(), 1u);
    EXPECT_EQ(run.err[0], "Corvane did not answer in time; the schedule may still be made, as action " +
                              schedule.id->text() +
                              ": look for it with --worker-status before you schedule again\n");
    EXPECT_TRUE(run.out.empty());

    // A stop carries no action id, so the general text is printed without one.
    EXPECT_EQ(run({"--worker-stop"}), 1);
    EXPECT_EQ(run.err.back(), std::string(WorkerClient::unansweredText) + "\n");
    // Each schedule names an action of its own.
    EXPECT_EQ(run({"--worker-schedule", "chat", "5", "go on"}), 1);
    EXPECT_NE(std::get<workerCommand::Schedule>(run.sent.back()).id, schedule.id);
}

TEST(HeadlessClient, AChangeWhoseSnapshotWasTooLargeIsPrintedAsDone) {
    ClientRun run;
    const Uuid made = *Uuid::parse("6D2A6E7C-0C64-4E0B-9E55-1A4C7D0B9A01");
    ContinuationConfiguration paused;
    paused.paused = true;
    // The change was made but its snapshot could not be sent: the reply has an issue and a result
    // instead. That counts as success, with exit code 0 and nothing on standard error.
    run.reply = [&] {
        return ControlReply{.issue = "Response exceeds the control limit",
                            .result = CommandResult{.action = made, .configuration = paused}};
    };
    // The last command normally prints a single field of the snapshot. With none to take it from,
    // it prints the issue and the result like the others.
    for (const auto& arguments : std::vector<std::vector<std::string>>{
             {"--worker-schedule", "chat", "5", "go on"}, {"--worker-stop"}, {"--cursor-status"}}) {
        SCOPED_TRACE(arguments.front());
        EXPECT_EQ(run(arguments), 0);
        ASSERT_FALSE(run.out.empty());
        const auto printed = nlohmann::json::parse(run.out.back());
        EXPECT_EQ(printed.at("issue"), "Response exceeds the control limit");
        EXPECT_EQ(printed.at("result").at("action"), made.text());
        EXPECT_EQ(printed.at("result").at("configuration").at("paused"), true);
        // The key is absent altogether, not present as null.
        EXPECT_FALSE(printed.contains("snapshot"));
        EXPECT_TRUE(run.err.empty());
    }
}

} // namespace
} // namespace corvane::headlessClientTests
