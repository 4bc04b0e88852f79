#pragma once

#include "domain/core/Error.hpp"

#include <string>

namespace corvane {

// The error of the desktop chat creation path when the new-chat control was not pressed; what()
// is the reason. Once the control was pressed, the driver's own error is passed on instead.
class CursorDesktopCreationFailure : public Error {
public:
    static CursorDesktopCreationFailure notPressed(const std::string& reason) {
        return CursorDesktopCreationFailure(reason);
    }

private:
    explicit CursorDesktopCreationFailure(const std::string& reason)
        : Error(reason) {}
};

} // namespace corvane
