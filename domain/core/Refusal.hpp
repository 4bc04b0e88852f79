#pragma once

#include "domain/core/Error.hpp"

#include <string>

namespace corvane {

// A request the system declines, with the sentence the user is shown unchanged as what().
class Refusal : public Error {
public:
    enum class Kind {
        invalid,     // the request or the stored data is not acceptable
        unavailable, // the action cannot be done now
        unsent,      // a delivery declined before anything was handed over: it may be tried again
    };

    static Refusal invalid(const std::string& sentence) { return {Kind::invalid, sentence}; }
    static Refusal unavailable(const std::string& sentence) { return {Kind::unavailable, sentence}; }
    static Refusal unsent(const std::string& sentence) { return {Kind::unsent, sentence}; }

    Kind kind() const noexcept { return kind_; }

private:
    Refusal(Kind kind, const std::string& sentence)
        : Error(sentence)
        , kind_(kind) {}

    Kind kind_;
};

} // namespace corvane
