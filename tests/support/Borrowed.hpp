#pragma once

#include <memory>

namespace corvane::testing {

// An object the test owns, as the parts under test hold it: the test keeps it alive longer than
// they do.
template <class Interface, class Object>
std::shared_ptr<Interface> borrowed(Object& object) {
    return std::shared_ptr<Interface>(std::shared_ptr<Interface>(), &object);
}

} // namespace corvane::testing
