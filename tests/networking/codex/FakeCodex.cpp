#include "tests/networking/codex/FakeCodex.hpp"

#include "tests/support/ChildProgram.hpp"

#include <cerrno>
#include <csignal>
#include <fstream>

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

bool processExists(pid_t pid) {
    return ::kill(pid, 0) == 0 || errno != ESRCH;
}

} // namespace corvane::testing
