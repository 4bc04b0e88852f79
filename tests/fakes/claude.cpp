// A stand-in for the Claude Code command-line tool, for tests of the code that runs it. Tests copy
// it into a folder of their own as "claude". Started with "--print" (a native run) it logs its
// start to "claude-log.jsonl" beside the path it was started as and plays the run that the
// FAKE_RUN_* variables of its environment describe (tests/fakes/FakeNativeRun.hpp).
#include "tests/fakes/FakeNativeRun.hpp"

#include <filesystem>
#include <string_view>

int main(int argc, char** argv) {
    const std::filesystem::path folder = std::filesystem::path(argv[0]).parent_path();
    if (argc > 1 && std::string_view(argv[1]) == "--print")
        return fake::nativeRun(folder / "claude-log.jsonl", argc, argv);
    return 2;
}
