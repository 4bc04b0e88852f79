#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace corvane {

// The non-empty lines of a piece of a Codex JSON-lines file, in file order, without their line
// feeds. Owns the bytes it was made from and hands out views into them, so it may be copied and
// moved freely; a view lives as long as the object it came from.
class RolloutLines {
public:
    RolloutLines() = default;
    // Splits the bytes at every "\n", dropping empty pieces.
    explicit RolloutLines(std::string bytes);

    std::size_t size() const { return lines_.size(); }
    bool empty() const { return lines_.empty(); }
    std::string_view operator[](std::size_t index) const {
        return std::string_view(bytes_).substr(lines_[index].first, lines_[index].second);
    }

private:
    std::string bytes_;
    std::vector<std::pair<std::size_t, std::size_t>> lines_; // offset and length of each line
};

} // namespace corvane
