/*
 * Gives each kind of hook link failure a sentence, which the constructor hands to the Error base
 * while keeping the kind itself.
 */
#include "domain/hook/HookWireError.hpp"

#include "domain/core/DataFault.hpp"

namespace corvane {
namespace {

const char* sentence(HookWireError::Kind kind) {
    switch (kind) {
    case HookWireError::tooLarge:
        return DataFault::sentence(DataFault::tooLarge);
    case HookWireError::invalid:
        return DataFault::sentence(DataFault::invalid);
    case HookWireError::timeout:
        return "The deadline passed.";
    case HookWireError::unavailable:
        return "The other side cannot be reached.";
    }
    // Reached only by a value outside the four kinds, as a cast can make.
    return "The link failed.";
}

} // namespace

HookWireError::HookWireError(Kind kind)
    : Error(sentence(kind))
    , kind_(kind) {}

} // namespace corvane
