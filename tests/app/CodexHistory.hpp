#pragma once

#include "tests/support/ChildProgram.hpp"

#include <filesystem>
#include <fstream>
#include <string>

// A Codex home of finished desktop conversations on disk, as Codex files them, and the Codex tool
// where the program looks for the desktop app's: with no Codex service to ask, the program reads
// its conversations from this history.
namespace corvane::testing {

// The id of conversation `number` of the history.
inline std::string codexThreadID(int number) {
    const std::string digits = std::to_string(number);
    return "0199a1b2-c3d4-7e5f-8a9b-" + std::string(12 - digits.size(), '0') + digits;
}

// A finished desktop conversation of one turn, as Codex writes it.
inline std::string finishedRollout(const std::string& thread) {
    const std::string turn = R"("turn_id":"0199a1b3-0000-7000-8000-000000000001")";
    return R"({"timestamp":"2025-09-05T13:00:00.000Z","type":"session_meta","payload":{"id":")" + thread +
           R"(","cwd":"/Users/sam/src/atlas","originator":"Codex Desktop"}})" + "\n" +
           R"({"timestamp":"2025-09-05T13:00:01.000Z","type":"event_msg","payload":{"type":"task_started",)" +
           turn + R"(,"started_at":1757077201}})" + "\n" +
           R"({"timestamp":"2025-09-05T13:02:00.500Z","type":"event_msg","payload":{"type":"task_complete",)" +
           turn + R"(,"completed_at":1757077320.5}})" + "\n";
}

// Conversations 0 to count - 1, filed by day, each named "Chat <number>" in the index.
inline void writeCodexHistory(const std::filesystem::path& codexHome, int count) {
    std::filesystem::create_directories(codexHome);
    std::ofstream index(codexHome / "session_index.jsonl", std::ios::binary);
    for (int number = 0; number < count; ++number) {
        const std::filesystem::path day = codexHome / "sessions/2025/09" / std::to_string(number % 28 + 1);
        if (number < 28)
            std::filesystem::create_directories(day);
        const std::string thread = codexThreadID(number);
        std::ofstream(day / ("rollout-2025-09-05T13-00-00-" + thread + ".jsonl"), std::ios::binary)
            << finishedRollout(thread);
        index << R"({"id":")" << thread << R"(","thread_name":"Chat )" << number << "\"}\n";
    }
}

// The Codex tool in the home's Applications folder, where the program looks for the desktop
// app's. Without the app's control socket nothing runs it: the history on disk answers.
inline void installDesktopCodexTool(const std::filesystem::path& home) {
    const std::filesystem::path executable = home / "Applications/Codex.app/Contents/Resources/codex";
    std::filesystem::create_directories(executable.parent_path());
    std::filesystem::create_symlink(builtProgram("fake-codex"), executable);
}

} // namespace corvane::testing
