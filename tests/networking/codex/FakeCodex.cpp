#include "tests/networking/codex/FakeCodex.hpp"

#include "tests/support/ChildProgram.hpp"

#include <cerrno>
#include <csignal>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace corvane::testing {

FakeCodex::FakeCodex(const std::filesystem::path& folder)
    : program_(folder / "codex") {
    std::filesystem::create_directories(folder);
    std::filesystem::copy_file(builtProgram("fake-codex"), program_);
}

void FakeCodex::scenario(const nlohmann::json& scenario) const {
    std::ofstream(program_.parent_path() / "codex-scenario.json") << scenario.dump();
}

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
    std::vector<nlohmann::json> lines;
    for (const nlohmann::json& record : log()) {
        if (record.contains("stdin"))
            lines.push_back(nlohmann::json::parse(record["stdin"].get<std::string>()));
    }
    return lines;
}

nlohmann::json answering(const std::string& method, nlohmann::json params,
                         const std::vector<nlohmann::json>& results) {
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

std::vector<std::string> requestedMethods(const FakeCodex& codex) {
    std::vector<std::string> methods;
    for (const nlohmann::json& line : codex.received()) {
        if (line.contains("id"))
            methods.push_back(line.value("method", "?"));
    }
    return methods;
}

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

bool processExists(pid_t pid) {
    return ::kill(pid, 0) == 0 || errno != ESRCH;
}

} // namespace corvane::testing
