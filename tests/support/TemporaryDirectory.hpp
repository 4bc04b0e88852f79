#pragma once

#include <filesystem>

namespace corvane::testing {

// A fresh folder under the system's temporary folder, removed with everything in it when the
// object goes away. Every test that writes files writes them below one of these.
class TemporaryDirectory {
public:
    TemporaryDirectory();
    ~TemporaryDirectory();
    TemporaryDirectory(const TemporaryDirectory&) = delete;
    TemporaryDirectory& operator=(const TemporaryDirectory&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::filesystem::path& relative) const { return path_ / relative; }

private:
    std::filesystem::path path_;
};

} // namespace corvane::testing
