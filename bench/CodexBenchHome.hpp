#pragma once

// A Codex home for a benchmark: one rollout file of a thread under sessions/, in a temporary
// folder removed at exit.

#include <filesystem>
#include <fstream>
#include <stdlib.h>
#include <string>

namespace corvane::bench {

class CodexBenchHome {
public:
    CodexBenchHome(const std::string& thread, const std::string& rollout) {
        std::string pattern = (std::filesystem::temp_directory_path() / "codex-bench-XXXXXX").string();
        root_ = ::mkdtemp(pattern.data());
        file_ = root_ / "sessions/2025/09/05" / ("rollout-2025-09-05T13-00-00-" + thread + ".jsonl");
        std::filesystem::create_directories(file_.parent_path());
        std::ofstream(file_, std::ios::binary) << rollout;
    }
    CodexBenchHome(const CodexBenchHome&) = delete;
    CodexBenchHome& operator=(const CodexBenchHome&) = delete;
    ~CodexBenchHome() { std::filesystem::remove_all(root_); }

    const std::filesystem::path& root() const { return root_; }
    const std::filesystem::path& file() const { return file_; }

private:
    std::filesystem::path root_;
    std::filesystem::path file_;
};

} // namespace corvane::bench
