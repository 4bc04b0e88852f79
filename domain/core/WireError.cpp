/*
 * Turns a kind into the sentence the Error base carries and keeps the kind beside it; oversized
 * and invalid data borrow DataFault's sentences, so both failures read alike.
 */
#include "domain/core/WireError.hpp"

#include "domain/core/DataFault.hpp"

namespace corvane {
namespace {

const char* sentence(WireError::Kind kind) {
    switch (kind) {
    case WireError::tooLarge:
        return DataFault::sentence(DataFault::tooLarge);
    case WireError::empty:
        return "The message is empty: a frame must carry at least one byte.";
    case WireError::invalid:
        return DataFault::sentence(DataFault::invalid);
    case WireError::timeout:
        return "The deadline passed.";
    case WireError::unavailable:
        return "The other side cannot be reached.";
    }
    // Reached only by a value that is none of the enumerators, such as one made by a cast.
    return "The link failed.";
}

} // namespace

WireError::WireError(Kind kind)
    : Error(sentence(kind))
    , kind_(kind) {}

} // namespace corvane
