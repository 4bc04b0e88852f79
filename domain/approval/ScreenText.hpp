#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

// A terminal screen as lines, top to bottom.
struct ScreenText {
    std::vector<std::string> lines;

    ScreenText() = default;
    explicit ScreenText(std::vector<std::string> screenLines)
        : lines(std::move(screenLines)) {}
    // From a session's whole text: CR LF counts as one line feed, every line feed ends a line,
    // and blank lines at the end (nothing but horizontal space) are dropped.
    explicit ScreenText(std::string_view text);

    // The last `count` lines; all of them when there are fewer.
    std::span<const std::string> tail(std::size_t count) const;

    // A line without the horizontal space and box-drawing characters around it.
    static std::string content(std::string_view line);

    friend bool operator==(const ScreenText&, const ScreenText&) = default;
};

} // namespace corvane
