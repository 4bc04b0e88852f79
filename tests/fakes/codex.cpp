// A stand-in for the Codex command-line tool's app-server, for tests of the programs that start
// it. Copied into a test's own folder as "codex", it reads its scenario from "codex-scenario.json"
// beside the path it was started as, and appends what it sees to "codex-log.jsonl" there: one
// {"start": {"pid", "argv", "codexHome"}} record when it starts, then {"stdin": line} for every
// line it reads. It answers each request as the scenario says and ends at the end of its input.
//
// Scenario: {"launches": [launch, ...]}, the first launch for the first start and so on, the
// last one for every later start; or one launch for every start. A launch:
//   "codexHome": the home its "initialize" answer names (default: $CODEX_HOME)
//   "methods": {"<method>": [step, ...]}: the n-th request of a method gets its n-th step, and
//              the last step answers the rest
//   "requests": [{"method": "<method>", "params": {...}, "steps": [step, ...]}, ...]: a request
//              of that method whose params hold every member of "params" with an equal value
//              (all of them when "params" is absent) is answered by the first such entry: its
//              n-th match by the n-th step, the last step answering the rest. A request that no
//              entry matches is answered from "methods". This serves conversations answered by
//              thread id, turn id and cursor.
// A step (every member optional):
//   "before", "after": JSON values written as lines before and after the answer
//   "answer": the answer's members ("id" is added when absent); without it the default answer:
//             for "initialize" {"codexHome": ..., "userAgent": ...}, else a "method not found" error
//   "raw": bytes written in place of an answer
//   "padTo": the answer line is made exactly this many bytes long with a "pad" text member
//   "lineFeed": false leaves the answer line unterminated
//   "lineFeedAfterMs": the answer line's line feed is written alone after this pause
//   "split": the step's bytes are written in pieces of this many bytes, with short pauses
//   "silent": true writes "before" and nothing more
//   "exit": writes "before", then exits with this status
//   "exitAfterAnswer": true ends the program once the step is written
// In "before", "after" and "answer", an "id" of "$id" is the request's id, "$idText" its text,
// "$olderId" the id before it and "$nextId" the id after it.
//
// Started with the first argument "queue" it acts as the "queue" command instead: it logs its
// start (argv and CODEX_HOME) as always, then follows the launch's "queue" member (all optional):
//   "ignoreTerm": true ignores SIGTERM from the start
//   "sleepMs": waits this long first
//   "stderr": text written to standard error
//   "status": the exit status (default 0)
//
// Started with the first argument "exec" it is a native run instead: its start record also holds
// the environment, working folder, whether standard input was empty and whether the run's
// "launch.json" was already written, and the run plays as tests/fakes/FakeNativeRun.hpp says.
#include "tests/fakes/FakeNativeRun.hpp"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

using nlohmann::json;
namespace fs = std::filesystem;

fs::path folder;

void logRecord(const json& record) {
    std::ofstream log(folder / "codex-log.jsonl", std::ios::app);
    log << record.dump() << '\n';
}

int previousLaunches() {
    std::ifstream log(folder / "codex-log.jsonl");
    int count = 0;
    for (std::string line; std::getline(log, line);) {
        if (json::parse(line, nullptr, false).contains("start"))
            ++count;
    }
    return count;
}

json launchScenario(int launch) {
    std::ifstream file(folder / "codex-scenario.json");
    if (!file)
        return json::object();
    const json scenario = json::parse(file);
    if (!scenario.contains("launches"))
        return scenario;
    const json& launches = scenario["launches"];
    return launches.at(std::min<std::size_t>(static_cast<std::size_t>(launch), launches.size() - 1));
}

void writeAll(const std::string& bytes) {
    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t count = ::write(STDOUT_FILENO, bytes.data() + written, bytes.size() - written);
        if (count <= 0)
            std::exit(3);
        written += static_cast<std::size_t>(count);
    }
}

void pause(int milliseconds) {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

int queueCommand(const json& queue) {
    if (queue.value("ignoreTerm", false))
        std::signal(SIGTERM, SIG_IGN);
    pause(queue.value("sleepMs", 0));
    const std::string said = queue.value("stderr", "");
    for (std::size_t written = 0; written < said.size();) {
        const ssize_t count = ::write(STDERR_FILENO, said.data() + written, said.size() - written);
        if (count <= 0)
            return 3;
        written += static_cast<std::size_t>(count);
    }
    return queue.value("status", 0);
}

json withID(json line, const json& id) {
    if (!line.is_object())
        return line;
    const auto found = line.find("id");
    if (found == line.end() || !found->is_string())
        return line;
    const std::string placeholder = *found;
    const long long number = id.is_number_integer() ? id.get<long long>() : 0;
    if (placeholder == "$id")
        *found = id;
    else if (placeholder == "$idText")
        *found = std::to_string(number);
    else if (placeholder == "$olderId")
        *found = number - 1;
    else if (placeholder == "$nextId")
        *found = number + 1;
    return line;
}

std::string lines(const json& values, const json& id) {
    std::string bytes;
    for (const json& value : values)
        bytes += withID(value, id).dump() + "\n";
    return bytes;
}

json defaultAnswer(const std::string& method, const json& launch) {
    if (method == "initialize") {
        const char* home = std::getenv("CODEX_HOME");
        return {{"result",
                 {{"codexHome", launch.value("codexHome", home ? home : "")}, {"userAgent", "fake-codex"}}}};
    }
    return {{"error", {{"code", -32601}, {"message", "fake codex has no answer for " + method}}}};
}

void perform(const json& step, const std::string& method, const json& id, const json& launch) {
    std::string bytes = lines(step.value("before", json::array()), id);
    if (step.contains("exit")) {
        writeAll(bytes);
        std::exit(step["exit"].get<int>());
    }
    if (step.value("silent", false)) {
        writeAll(bytes);
        return;
    }
    std::string lineFeedLater;
    if (step.contains("raw")) {
        bytes += step["raw"].get<std::string>();
    } else {
        json answer = step.contains("answer") ? step["answer"] : defaultAnswer(method, launch);
        if (!answer.contains("id"))
            answer["id"] = id;
        answer = withID(std::move(answer), id);
        std::string line = answer.dump();
        if (step.contains("padTo")) {
            answer["pad"] = "";
            const std::size_t bare = answer.dump().size();
            answer["pad"] = std::string(step["padTo"].get<std::size_t>() - bare, 'x');
            line = answer.dump();
        }
        bytes += line;
        if (step.contains("lineFeedAfterMs"))
            lineFeedLater = "\n";
        else if (step.value("lineFeed", true))
            bytes += "\n";
    }
    bytes += lines(step.value("after", json::array()), id);
    const std::size_t piece = step.value("split", bytes.size());
    for (std::size_t start = 0; start < bytes.size(); start += piece) {
        if (start > 0)
            pause(5);
        writeAll(bytes.substr(start, piece));
    }
    if (!lineFeedLater.empty()) {
        pause(step["lineFeedAfterMs"].get<int>());
        writeAll(lineFeedLater);
    }
}

// Whether the request's params hold every member of `wanted` with an equal value.
bool holds(const json& params, const json& wanted) {
    if (!wanted.is_object())
        return true;
    for (const auto& [key, value] : wanted.items()) {
        if (!params.is_object() || !params.contains(key) || params[key] != value)
            return false;
    }
    return true;
}

// The step of the first "requests" entry that the request matches, when one does.
std::optional<json> matchedStep(const json& launch, const std::string& method, const json& params,
                                std::map<std::size_t, std::size_t>& matches) {
    const json entries = launch.value("requests", json::array());
    for (std::size_t index = 0; index < entries.size(); ++index) {
        const json& entry = entries[index];
        if (entry.value("method", "") != method || !holds(params, entry.value("params", json::object())))
            continue;
        const json steps = entry.value("steps", json::array());
        const std::size_t call = matches[index]++;
        return steps.empty() ? json::object() : steps.at(std::min(call, steps.size() - 1));
    }
    return std::nullopt;
}

} // namespace

int main(int argc, char** argv) {
    folder = fs::path(argv[0]).parent_path();
    const json launch = launchScenario(previousLaunches());
    json arguments = json::array();
    for (int index = 1; index < argc; ++index)
        arguments.push_back(argv[index]);
    const char* home = std::getenv("CODEX_HOME");
    if (argc > 1 && std::string(argv[1]) == "exec")
        return fake::nativeRun(folder / "codex-log.jsonl", argc, argv,
                               {{"codexHome", home ? json(home) : json()}});
    logRecord(
        {{"start", {{"pid", ::getpid()}, {"argv", arguments}, {"codexHome", home ? json(home) : json()}}}});
    if (argc > 1 && std::string(argv[1]) == "queue")
        return queueCommand(launch.value("queue", json::object()));

    std::map<std::string, std::size_t> calls;
    std::map<std::size_t, std::size_t> matches; // by index of the "requests" entry
    for (std::string line; std::getline(std::cin, line);) {
        logRecord({{"stdin", line}});
        const json message = json::parse(line, nullptr, false);
        if (!message.is_object() || !message.contains("id") || !message.contains("method"))
            continue;
        const std::string method = message["method"];
        json step;
        if (auto matched = matchedStep(launch, method, message.value("params", json()), matches)) {
            step = std::move(*matched);
        } else {
            const json steps = launch.value("methods", json::object()).value(method, json::array());
            const std::size_t call = calls[method]++;
            step = steps.empty() ? json::object() : steps.at(std::min(call, steps.size() - 1));
        }
        perform(step, method, message["id"], launch);
        if (step.value("exitAfterAnswer", false))
            return 0;
    }
    return 0;
}
