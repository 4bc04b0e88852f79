#include "tests/support/ScopedEnvironment.hpp"

#include <cstdlib>

namespace corvane::testing {

// Keeps the pointer `name`, not a copy, so the string must outlive the object.
ScopedEnvironment::ScopedEnvironment(const char* name, std::optional<std::string> value)
    : name_(name) {
    // Copied, because changing the variable may invalidate what getenv returned.
    if (const char* previous = std::getenv(name))
        previous_ = previous;
    if (value) {
        ::setenv(name, value->c_str(), 1);
    } else {
        ::unsetenv(name);
    }
}

ScopedEnvironment::~ScopedEnvironment() {
    if (previous_) {
        ::setenv(name_, previous_->c_str(), 1);
    } else {
        ::unsetenv(name_);
    }
}

} // namespace corvane::testing
