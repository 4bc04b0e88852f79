// A stand-in for the Claude Code command-line tool, for tests of the code that runs it. Tests copy
// it into a folder of their own as "claude".
// - Started with "--print" (a native run) it logs its start to "claude-log.jsonl" beside the path
//   it was started as and plays the run that the FAKE_RUN_* variables of its environment describe
//   (tests/fakes/FakeNativeRun.hpp).
// - Started with "auth" (the status command) it appends its arguments as one JSON array to
//   "claude-status-log.jsonl" beside that path and prints the bytes of "claude-status.json" there,
//   exiting with 1 when that file is missing.
#include "tests/fakes/FakeNativeRun.hpp"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string_view>

int main(int argc, char** argv) {
    const std::filesystem::path folder = std::filesystem::path(argv[0]).parent_path();
    if (argc > 1 && std::string_view(argv[1]) == "--print")
        return fake::nativeRun(folder / "claude-log.jsonl", argc, argv);
    if (argc > 1 && std::string_view(argv[1]) == "auth") {
        nlohmann::json arguments = nlohmann::json::array();
        for (int index = 1; index < argc; ++index)
            arguments.push_back(argv[index]);
        fake::appendLine(folder / "claude-status-log.jsonl", arguments.dump());
        std::ifstream status(folder / "claude-status.json", std::ios::binary);
        if (!status)
            return 1;
        fake::writeOut(
            std::string((std::istreambuf_iterator<char>(status)), std::istreambuf_iterator<char>()));
        return 0;
    }
    return 2;
}
