/*
 * Gives each kind of fault a fixed sentence and hands it to the Error base.
 */
#include "domain/core/DataFault.hpp"

namespace corvane {

DataFault::DataFault(Kind kind)
    : Error(sentence(kind))
    , kind_(kind) {}

const char* DataFault::sentence(Kind kind) noexcept {
    switch (kind) {
    case tooLarge:
        return "The data is larger than its limit.";
    case invalid:
        return "The data cannot be used.";
    }
    // Reached only for a value outside the enumeration.
    return "The data cannot be used.";
}

} // namespace corvane
