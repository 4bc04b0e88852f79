/*
 * Turns the words of a command line into one command for the running application. The first word
 * picks a row of a table, and the row's function builds the command through Arguments, which
 * checks counts, ids and numbers and refuses a bad one with the row's usage text. Some rows decode
 * the command's content from JSON input, which is read only when such a row asks for it. The built
 * command then passes a range check before it is returned with the choice of what to print.
 */
#include "app/headless/HeadlessCommand.hpp"

#include "app/headless/HeadlessUsage.hpp"
#include "app/headless/WorkerCommandBounds.hpp"
#include "domain/agent/ChatDesignation.hpp"
#include "domain/agent/ConversationRef.hpp"
#include "domain/core/Refusal.hpp"
#include "domain/json/Codec.hpp"
#include "domain/text/Utf8.hpp"
#include "domain/work/WorkItemDraft.hpp"
#include "platform/RandomIdSource.hpp"

#include <algorithm>
#include <charconv>
#include <optional>
#include <string_view>

namespace corvane {
namespace {

namespace worker = workerCommand;
namespace cursor = cursorCommand;
namespace work = workQueueCommand;

// The Cursor switches that "--cursor-configure" reads from its input.
struct CursorPreferences {
    bool recovery = false;
    bool approvals = false;
};
// Gives Boost.Describe the member names; a switch added to the struct must be listed here too, or
// reflection will not see it.
BOOST_DESCRIBE_STRUCT(CursorPreferences, (), (recovery, approvals))

// A 64-bit signed decimal: an optional "+" or "-", then digits only.
std::optional<std::int64_t> parseInteger(std::string_view text) {
    // The number reader takes a "-" but no "+"; one sign at most either way.
    const bool plus = text.starts_with('+');
    // After a "+" is removed a "-" no longer counts as a sign, so "+5" gives 5 while "+-5" fails
    // the digit test below.
    if (plus)
        text.remove_prefix(1);
    const std::string_view digits = !plus && text.starts_with('-') ? text.substr(1) : text;
    // Refuses an empty text and a lone sign, as well as spaces, points and letters.
    if (digits.empty() || !std::ranges::all_of(digits, [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    std::int64_t value = 0;
    // The reader gets the "-" with the digits, so the lowest value, -9223372036854775808, fits.
    // One past the top, 9223372036854775808, sets the error and gives nothing.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

// The arguments of one command word, each check failing with the word's usage text.
class Arguments {
public:
    // Holds references and a view, not copies, so an instance must not outlive the call that
    // builds the command.
    Arguments(const std::vector<std::string>& arguments, std::string_view usage,
              const HeadlessCommand::InputSource& input)
        : arguments_(arguments)
        , usage_(usage)
        , input_(input) {}

    std::size_t count() const { return arguments_.size(); }
    // Any other number of arguments, the command word included, is refused.
    void requireCount(std::size_t count) const { require(arguments_.size() == count); }
    // The usage text is the whole error message. A row whose function can reach this needs a usage
    // text in the table.
    void require(bool accepted) const {
        if (!accepted)
            throw Refusal::invalid(std::string(usage_));
    }

    // Index 0 is the command word, so a command's own values begin at 1. Builders check the count
    // first, because at() would otherwise throw its own error in place of the usage text.
    const std::string& text(std::size_t index) const { return arguments_.at(index); }
    // Looks at each argument, so a flag is found at whatever position it stands.
    bool contains(std::string_view word) const {
        return std::ranges::find(arguments_, word) != arguments_.end();
    }
    Uuid uuid(std::size_t index) const {
        const auto parsed = Uuid::parse(text(index));
        require(parsed.has_value());
        return *parsed;
    }
    std::int64_t integer(std::size_t index) const {
        const auto parsed = parseInteger(text(index));
        require(parsed.has_value());
        return *parsed;
    }
    // The argument as the designation of a chat that is a Cursor chat's key.
    ChatDesignation cursorKey(std::size_t index) const {
        // Two conditions: the text must yield a reference, and that reference must be a Cursor
        // target. A designation of another kind of chat is refused with the usage text.
        ChatDesignation chat(text(index));
        require(chat.reference() && chat.reference()->isCursorTarget());
        return chat;
    }
    // The standard input decoded as T.
    template <class T>
    T decoded() const {
        // Calls the input source each time, so a builder should decode once. Words that never come
        // here leave standard input unread.
        return json::decodeText<T>(input_());
    }

private:
    const std::vector<std::string>& arguments_;
    std::string_view usage_;
    const HeadlessCommand::InputSource& input_;
};

// The two overloads let a builder pass a bare case: the case converts to the one command family it
// belongs to, and that picks the overload.
WorkerCommand wrap(CursorCommand command) {
    return worker::Cursor{std::move(command)};
}
WorkerCommand wrap(WorkQueueCommand command) {
    return worker::Work{std::move(command)};
}

// The Cursor commands that name one chat.
template <class Case>
WorkerCommand cursorChat(const Arguments& arguments) {
    // The command word and the key, nothing more.
    arguments.requireCount(2);
    return wrap(Case{arguments.cursorKey(1)});
}

// The words of the retired background services, refused whatever follows them.
WorkerCommand retired(const Arguments&) {
    throw Refusal::invalid(std::string(HeadlessUsage::backgroundServicesRemoved));
}

// One command word and how to build its command. The builder is a plain function pointer, so the
// lambdas in the table cannot capture; all they need comes through Arguments.
struct Row {
    std::string_view word;
    std::string_view usage; // empty for words that refuse nothing by themselves
    WorkerCommand (*build)(const Arguments&);
};

using U = HeadlessUsage;

// Words are matched exactly, and the first match wins. A lambda that returns a worker case
// directly must spell out WorkerCommand as its return type, or it would not convert to the pointer
// in Row; those that go through wrap() already return it.
const Row rows[] = {
    {"--cursor-status", {}, [](const Arguments&) -> WorkerCommand { return worker::Snapshot{}; }},
    {"--cursor-discover", {}, [](const Arguments&) { return wrap(cursor::Discover{}); }},
    {"--cursor-inspect-desktop-creation", U::cursorChatKey, cursorChat<cursor::InspectDesktopCreation>},
    {"--cursor-inspect-creation-environment", U::cursorChatKey,
     cursorChat<cursor::InspectDesktopCreationEnvironment>},
    {"--cursor-select-local-environment", U::cursorChatKey,
     cursorChat<cursor::SelectDesktopCreationLocalEnvironment>},
    {"--cursor-inspect-creation-repositories", U::cursorChatKey,
     cursorChat<cursor::InspectDesktopCreationRepositories>},
    {"--cursor-create-desktop", U::cursorCreateDesktop,
     [](const Arguments& a) {
         a.requireCount(3);
         const ChatDesignation key = a.cursorKey(1);
         return wrap(cursor::CreateDesktop{key, a.uuid(2)});
     }},
    {"--cursor-review-creation-not-pressed", U::cursorReviewCreationNotPressed,
     [](const Arguments& a) {
         a.requireCount(4);
         const Uuid reservation = a.uuid(1);
         // The confirmation must be typed word for word in this position, and the text after it
         // must not be empty.
         a.require(a.text(2) == "--confirmed-no-press");
         a.require(!a.text(3).empty());
         return wrap(cursor::ReviewDesktopCreationNotPressed{reservation, a.text(3)});
     }},
    {"--cursor-refresh-usage", {}, [](const Arguments&) { return wrap(cursor::RefreshUsage{}); }},
    {"--cursor-qualify-usage", U::cursorQualifyUsage,
     [](const Arguments& a) {
         // Any 64-bit integer gets past this point; its range is left to the check at the end of
         // parse().
         a.requireCount(2);
         return wrap(cursor::QualifyUsage{a.integer(1)});
     }},
    {"--cursor-qualify-desktop-approval", U::cursorQualifyDesktopApproval,
     [](const Arguments& a) {
         a.requireCount(2);
         a.uuid(1); // checked, but passed on as typed
         return wrap(cursor::QualifyDesktopApproval{a.text(1)});
     }},
    {"--cursor-qualify-current-approval",
     {},
     [](const Arguments&) { return wrap(cursor::QualifyCurrentDesktopApproval{}); }},
    {"--cursor-approval-test", U::cursorApprovalTest,
     [](const Arguments& a) {
         a.requireCount(3);
         const ChatDesignation key = a.cursorKey(1);
         return wrap(cursor::ApprovalTest{key, a.uuid(2)});
     }},
    {"--cursor-bind-account", U::cursorBindAccount,
     [](const Arguments& a) {
         // A minimum, not an exact count: further words are accepted, and of those only the flag
         // has an effect, by making the second value true.
         a.require(a.count() >= 2);
         return wrap(cursor::BindAccount{a.text(1), a.contains("--included-only-verified")});
     }},
    {"--cursor-configure",
     {},
     [](const Arguments& a) {
         const auto preferences = a.decoded<CursorPreferences>();
         return wrap(cursor::Configure{preferences.recovery, preferences.approvals});
     }},
    {"--cursor-qualify", U::cursorQualify, cursorChat<cursor::Qualification>},
    {"--cursor-qualify-permissions", U::cursorQualify, cursorChat<cursor::PermissionQualification>},
    {"--cursor-send", U::cursorSend,
     [](const Arguments& a) {
         a.requireCount(3);
         const ChatDesignation key = a.cursorKey(1);
         // The message is a single argument. Two unquoted words in a shell would make the count 4
         // and be refused.
         return wrap(cursor::Send{key, a.text(2)});
     }},

    {"--worker-status", {}, [](const Arguments&) -> WorkerCommand { return worker::Snapshot{}; }},
    {"--worker-connect-codex",
     {},
     [](const Arguments&) -> WorkerCommand { return worker::ConnectCodexDesktop{}; }},
    {"--worker-prepare-codex-chat", U::workerPrepareCodexChat,
     [](const Arguments& a) -> WorkerCommand {
         a.requireCount(3);
         // A text that does not start at the root, such as "work/app", is refused.
         a.require(a.text(1).starts_with('/'));
         return worker::PrepareCodexDesktopChat{a.text(1), a.uuid(2)};
     }},
    {"--worker-enable", U::backgroundServicesRemoved, retired},
    {"--worker-repair", U::backgroundServicesRemoved, retired},
    {"--worker-stop", {}, [](const Arguments&) -> WorkerCommand { return worker::Stop{}; }},
    {"--worker-resume", {}, [](const Arguments&) -> WorkerCommand { return worker::Resume{}; }},
    {"--worker-routing",
     {},
     [](const Arguments& a) -> WorkerCommand { return worker::Routing{a.decoded<RoutingCommand>()}; }},
    {"--worker-work-status",
     {},
     [](const Arguments& a) -> WorkerCommand {
         // A missing page, or one that is no integer, is the first page.
         return worker::WorkPage{a.count() >= 2 ? parseInteger(a.text(1)).value_or(0) : 0};
     }},
    {"--worker-work-current", {}, [](const Arguments&) -> WorkerCommand { return worker::WorkCurrent{}; }},
    {"--worker-resolve-submission", U::workerResolveSubmission,
     [](const Arguments& a) -> WorkerCommand {
         a.requireCount(3);
         const Uuid action = a.uuid(1);
         a.require(a.text(2) == "--confirmed-stopped");
         // The true stands for the confirmation flag just checked, so the command cannot be built
         // from this word without it.
         return worker::ResolveContinuation{action, true};
     }},
    {"--worker-work-assigned", U::workerWorkAssigned,
     [](const Arguments& a) -> WorkerCommand {
         a.requireCount(3);
         const Uuid task = a.uuid(1);
         return worker::WorkAssigned{task, a.uuid(2)};
     }},
    {"--worker-work-history", U::workerWorkHistory,
     [](const Arguments& a) -> WorkerCommand {
         a.requireCount(4);
         const Uuid task = a.uuid(1);
         const Uuid run = a.uuid(2);
         // The last value is read as a signed integer, so a negative one is not refused on this
         // line.
         return worker::WorkHistory{task, run, a.integer(3)};
     }},
    {"--worker-work-configure",
     {},
     [](const Arguments& a) { return wrap(work::Configure{a.decoded<WorkQueueConfiguration>()}); }},
    {"--worker-work-put",
     {},
     [](const Arguments& a) {
         // The input is only a draft; item() makes the full work item from it, with this source at
         // hand for ids.
         platform::RandomIdSource ids;
         return wrap(work::Put{a.decoded<WorkItemDraft>().item(ids)});
     }},
    {"--worker-work-report",
     {},
     [](const Arguments& a) { return wrap(work::Report{a.decoded<WorkReport>()}); }},
    {"--worker-work-approve-next", U::workerWorkApproveNext,
     [](const Arguments& a) {
         a.requireCount(4);
         const Uuid task = a.uuid(1);
         const Uuid bounds = a.uuid(2);
         return wrap(work::ApproveNextDispatch{task, bounds, a.uuid(3)});
     }},
    {"--worker-work-review-remaining", U::workerWorkReviewRemaining,
     [](const Arguments& a) {
         WorkQueueCommand command = a.decoded<WorkQueueCommand>();
         // The decoding accepts any case of the work queue command, so this line keeps the word
         // from being used to send a different one, such as a cancel.
         a.require(std::holds_alternative<work::ReviewRemainingDispatch>(command));
         return wrap(std::move(command));
     }},
    {"--worker-work-enroll", U::workerWorkEnroll,
     [](const Arguments& a) {
         a.requireCount(3);
         // The chat is not held to being a Cursor key here, unlike in the commands that use
         // cursorKey().
         return wrap(work::Enroll{ChatDesignation(a.text(1)), a.text(2)});
     }},
    {"--worker-work-release", U::workerWorkRelease,
     [](const Arguments& a) {
         a.requireCount(2);
         return wrap(work::RemoveTarget{ChatDesignation(a.text(1))});
     }},
    {"--worker-work-cancel", U::workerWorkCancel,
     [](const Arguments& a) {
         a.requireCount(2);
         return wrap(work::Cancel{a.uuid(1)});
     }},
    {"--worker-work-resolve", U::workerWorkResolve,
     [](const Arguments& a) {
         a.requireCount(4);
         const Uuid task = a.uuid(1);
         const bool retry = a.text(2) == "retry";
         // Only "retry" and "cancel" pass. For "cancel" the flag stays false, so the command sent
         // is Resolve{task, true, false}, its true standing for the "--stopped" required next.
         a.require(retry || a.text(2) == "cancel");
         a.require(a.text(3) == "--stopped");
         return wrap(work::Resolve{task, true, retry});
     }},
    {"--worker-work-move", U::workerWorkMove,
     [](const Arguments& a) {
         a.requireCount(3);
         const Uuid task = a.uuid(1);
         // "end" is matched exactly; any other position must be a task.
         const std::optional<Uuid> before = a.text(2) == "end" ? std::nullopt : std::optional(a.uuid(2));
         // An empty position stands for the end of the queue.
         return wrap(work::Move{task, before});
     }},
    {"--worker-schedule", U::workerSchedule,
     [](const Arguments& a) -> WorkerCommand {
         a.requireCount(4);
         // The order differs from the command line, where the number comes before the text: the
         // text is argument 3 and the number argument 2. The action id is left unset here, and the
         // client fills it in before sending.
         return worker::Schedule{ChatDesignation(a.text(1)), a.text(3), a.integer(2)};
     }},
    {"--worker-cancel", U::workerCancel,
     [](const Arguments& a) -> WorkerCommand {
         a.requireCount(2);
         return worker::Cancel{a.uuid(1)};
     }},
};

} // namespace

// Its checks run from cheap to costly: the word, then the encoding of the arguments, then the
// row's own checks and input, and last the ranges. A refusal at any step throws, so a caller gets
// a complete command or none.
HeadlessCommand HeadlessCommand::parse(const std::vector<std::string>& arguments, const InputSource& input) {
    // With no arguments the word is empty, matches no row and is refused as unknown.
    const std::string_view word =
        arguments.empty() ? std::string_view() : std::string_view(arguments.front());
    const auto row = std::ranges::find(rows, word, &Row::word);
    if (row == std::end(rows))
        throw Refusal::invalid(std::string(HeadlessUsage::unknownCommand));
    // Covers all arguments, including those that the row's function would ignore, and runs before
    // anything is read from the input.
    if (!std::ranges::all_of(arguments,
                             [](const std::string& argument) { return text::isValidUtf8(argument); }))
        throw Refusal::invalid(std::string(HeadlessUsage::argumentNotUtf8));
    WorkerCommand command = row->build(Arguments(arguments, row->usage, input));
    // The numbers the arguments carried are checked against the ranges the application holds
    // them to, with the same usage texts.
    WorkerCommandBounds::check(command);
    // What to print is chosen by the word and not by the command, because different words can
    // build the same one: "--cursor-status" and "--worker-status" both give a Snapshot.
    return HeadlessCommand{.command = std::move(command), .printed = printedField(word)};
}

} // namespace corvane
