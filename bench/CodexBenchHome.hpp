#pragma once

// A Codex home for a benchmark: one rollout file of a thread under sessions/, in a scratch folder
// removed at exit.

#include "bench/ScratchFolder.hpp"

#include <filesystem>
#include <fstream>
#include <string>

namespace corvane::bench {

class CodexBenchHome {
public:
    CodexBenchHome(const std::string& thread, const std::string& rollout)
        : file_(folder_.path() / "sessions/2025/09/05" /
                ("rollout-2025-09-05T13-00-00-" + thread + ".jsonl")) {
        std::filesystem::create_directories(file_.parent_path());
        std::ofstream(file_, std::ios::binary) << rollout;
    }

    const std::filesystem::path& root() const { return folder_.path(); }
    const std::filesystem::path& file() const { return file_; }

private:
    ScratchFolder folder_;
    std::filesystem::path file_;
};

} // namespace corvane::bench
