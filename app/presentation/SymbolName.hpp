#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <string_view>
#include <utility>

namespace corvane {

// Every symbol the interface shows, by its system name. Each has a drawing of its own
// (ui::systemSymbol); a name that is not listed here cannot be written in the code.
inline constexpr std::array<std::string_view, 26> symbolNames{
    "house",
    "arrow.trianglehead.2.clockwise.rotate.90",
    "checklist",
    "clock",
    "person.2",
    "gearshape",
    "slider.horizontal.3",
    "chevron.left",
    "exclamationmark.triangle",
    "exclamationmark.circle",
    "checkmark.circle",
    "xmark.circle",
    "info.circle",
    "pause.circle",
    "circle.fill",
    "person.crop.circle",
    "display",
    "arrow.clockwise",
    "cursorarrow",
    "terminal",
    "paperplane",
    "tray",
    "magnifyingglass",
    "folder",
    "doc",
    "trash",
};

// The name of one of those symbols. It is made from a text while compiling, so that a misspelt or
// unknown name is a compile error rather than a blank in the window.
class SymbolName {
public:
    consteval SymbolName(std::string_view name)
        : name_(name) {
        if (std::ranges::find(symbolNames, name) == symbolNames.end())
            throw "SymbolName: not one of symbolNames";
    }
    consteval SymbolName(const char* name)
        : SymbolName(std::string_view(name)) {}

    constexpr std::string_view text() const { return name_; }
    // Its place in symbolNames.
    constexpr std::size_t index() const {
        return static_cast<std::size_t>(std::ranges::find(symbolNames, name_) - symbolNames.begin());
    }

    friend constexpr bool operator==(SymbolName, SymbolName) = default;

    // Every name, in the order of symbolNames.
    static consteval std::array<SymbolName, symbolNames.size()> all() {
        return []<std::size_t... index>(std::index_sequence<index...>) {
            return std::array<SymbolName, symbolNames.size()>{SymbolName(symbolNames[index])...};
        }
        (std::make_index_sequence<symbolNames.size()>());
    }

private:
    std::string_view name_;
};

} // namespace corvane
