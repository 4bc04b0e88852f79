#pragma once

#include <string>
#include <variant>

namespace corvane {

// What pressing the Run control of one request's card in Cursor's window came to.
namespace cursorRunPress {

// Nothing was pressed: the window could not be read, the card no longer matches the request, or
// its Run control changed. The reason is shown to the user unchanged.
struct Refused {
    std::string reason;
    friend bool operator==(const Refused&, const Refused&) = default;
};

// A press was attempted and the platform reported an error: it may or may not have acted.
struct Uncertain {
    std::string detail;
    friend bool operator==(const Uncertain&, const Uncertain&) = default;
};

// The Run control was pressed.
struct Pressed {
    friend bool operator==(const Pressed&, const Pressed&) = default;
};

// No card of the request is showing.
struct NotShowing {
    friend bool operator==(const NotShowing&, const NotShowing&) = default;
};

} // namespace cursorRunPress

using CursorRunPress = std::variant<cursorRunPress::Refused, cursorRunPress::Uncertain,
                                    cursorRunPress::Pressed, cursorRunPress::NotShowing>;

} // namespace corvane
