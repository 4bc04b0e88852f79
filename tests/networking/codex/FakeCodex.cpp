/*
 * Installs a fake codex program in a test's folder and talks to it through two files beside it: a
 * scenario written for it and a log it leaves. Each query reads the whole log again and picks
 * records by their keys, so results follow the program as it runs. The same program can be started
 * as a daemon, reached through a link in a Codex home. Small helpers build scenario entries, bind
 * a silent socket and look up processes.
 */
#include "tests/networking/codex/FakeCodex.hpp"

#include "tests/support/Patience.hpp"

#include <cerrno>
#include <csignal>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace corvane::testing {

// copy_file throws when the target exists, so a folder can take one FakeCodex only.
FakeCodex::FakeCodex(const std::filesystem::path& folder)
    : program_(folder / "codex") {
    std::filesystem::create_directories(folder);
    std::filesystem::copy_file(builtProgram("fake-codex"), program_);
}

void FakeCodex::scenario(const nlohmann::json& scenario) const {
    std::ofstream(program_.parent_path() / "codex-scenario.json") << scenario.dump();
}

// A log that does not exist yet cannot be opened and gives an empty list, so this may be called
// before the first start.
std::vector<nlohmann::json> FakeCodex::log() const {
    std::vector<nlohmann::json> records;
    std::ifstream file(program_.parent_path() / "codex-log.jsonl");
    for (std::string line; std::getline(file, line);)
        records.push_back(nlohmann::json::parse(line));
    return records;
}

std::vector<FakeCodex::Start> FakeCodex::starts() const {
    std::vector<Start> starts;
    for (const nlohmann::json& record : log()) {
        if (!record.contains("start"))
            continue;
        const nlohmann::json& start = record["start"];
        starts.push_back({start["pid"].get<pid_t>(), start["argv"].get<std::vector<std::string>>(),
                          start["codexHome"].is_string()
                              ? std::optional<std::string>(start["codexHome"].get<std::string>())
                              : std::nullopt});
    }
    return starts;
}

std::vector<nlohmann::json> FakeCodex::received() const {
    std::vector<nlohmann::json> messages;
    for (const nlohmann::json& record : log()) {
        // The message is stored as text inside the record, so it is parsed a second time. Text
        // that is not JSON becomes a discarded value instead of an exception and keeps its place
        // in the list.
        for (const char* key : {"stdin", "received"}) {
            if (record.contains(key))
                messages.push_back(nlohmann::json::parse(record[key].get<std::string>(), nullptr, false));
        }
    }
    return messages;
}

namespace {

// A record that also holds "received" is left out: {"connection":1} counts for "connection",
// {"connection":1,"received":"..."} does not.
std::size_t countRecords(const std::vector<nlohmann::json>& log, const char* key) {
    std::size_t count = 0;
    for (const nlohmann::json& record : log) {
        if (record.contains(key) && !record.contains("received"))
            ++count;
    }
    return count;
}

} // namespace

std::size_t FakeCodex::connections() const {
    return countRecords(log(), "connection");
}

std::size_t FakeCodex::refusals() const {
    return countRecords(log(), "refused");
}

std::size_t FakeCodex::closings() const {
    return countRecords(log(), "closed");
}

std::vector<std::size_t> FakeCodex::floods() const {
    std::vector<std::size_t> floods;
    for (const nlohmann::json& record : log()) {
        if (record.contains("flood"))
            floods.push_back(record["flood"].get<std::size_t>());
    }
    return floods;
}

nlohmann::json answering(const std::string& method, nlohmann::json params,
                         const std::vector<nlohmann::json>& results) {
    // Made an array explicitly so that empty results give [] and not null.
    nlohmann::json steps = nlohmann::json::array();
    for (const nlohmann::json& result : results)
        steps.push_back({{"answer", {{"result", result}}}});
    return {{"method", method}, {"params", std::move(params)}, {"steps", std::move(steps)}};
}

nlohmann::json refusing(const std::string& method, nlohmann::json params, const std::string& message) {
    return {{"method", method},
            {"params", std::move(params)},
            {"steps", {{{"answer", {{"error", {{"code", -32000}, {"message", message}}}}}}}}};
}

// Discarded values hold no "id" and drop out with the notifications. A message with an id but no
// method, such as a client's response, is listed as "?".
std::vector<std::string> requestedMethods(const FakeCodex& codex) {
    std::vector<std::string> methods;
    for (const nlohmann::json& line : codex.received()) {
        if (line.contains("id"))
            methods.push_back(line.value("method", "?"));
    }
    return methods;
}

FakeCodexDaemon::FakeCodexDaemon(const FakeCodex& codex, const std::filesystem::path& home) {
    const std::filesystem::path folder = codex.program().parent_path() / "daemon";
    std::filesystem::create_directories(folder);
    const std::filesystem::path socket = folder / "control.sock";
    // A socket file left by an earlier daemon would make bind fail, and an old link would make
    // create_symlink fail, so both are removed first.
    std::filesystem::remove(socket);
    const std::filesystem::path link = home / "app-server-control" / "app-server-control.sock";
    std::filesystem::create_directories(link.parent_path());
    std::filesystem::remove(link);
    std::filesystem::create_symlink(socket, link);
    program_ = std::make_unique<StartedProgram>(
        codex.program(),
        ProgramOptions{.arguments = {"app-server", "--listen", "unix://" + socket.string()},
                       .environment = {{"CODEX_HOME", home.string()}},
                       .standardInput = std::nullopt},
        folder);
    // It serves once it has logged that it listens.
    const std::size_t listening = countRecords(codex.log(), "listening") + 1;
    eventually([&] { return countRecords(codex.log(), "listening") >= listening; });
}

FakeCodexDaemon::~FakeCodexDaemon() = default;

// Waiting after the signal reaps the process; the reset then makes a second call do nothing.
void FakeCodexDaemon::stop() {
    if (program_) {
        program_->signal(SIGTERM);
        program_->wait(hangLimit());
        program_.reset();
    }
}

// The path must fit in sun_path with its terminating zero. Without a call to listen, clients that
// connect are refused.
BoundSocket::BoundSocket(const std::filesystem::path& path)
    : descriptor_(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    path.string().copy(address.sun_path, sizeof(address.sun_path) - 1);
    std::filesystem::create_directories(path.parent_path());
    EXPECT_EQ(::bind(descriptor_, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0) << path;
}

BoundSocket::~BoundSocket() {
    ::close(descriptor_);
}

// Signal 0 only checks the target. A failure other than ESRCH, such as EPERM for another user's
// process, still means it exists. The id must be positive, as kill takes 0 and negative values for
// groups.
bool processExists(pid_t pid) {
    return ::kill(pid, 0) == 0 || errno != ESRCH;
}

} // namespace corvane::testing
