#pragma once

#include <stdexcept>
#include <string>

namespace corvane {

// The root of every error the system throws. what() is the sentence a user may be shown.
class Error : public std::runtime_error {
public:
    explicit Error(const std::string& message)
        : std::runtime_error(message) {}
};

} // namespace corvane
