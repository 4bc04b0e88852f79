#include "domain/hook/HookWireError.hpp"

namespace corvane {
namespace {

const char* sentence(HookWireError::Kind kind) {
    switch (kind) {
    case HookWireError::tooLarge:
        return "The data is larger than its limit.";
    case HookWireError::invalid:
        return "The data cannot be used.";
    case HookWireError::timeout:
        return "The deadline passed.";
    case HookWireError::unavailable:
        return "The other side cannot be reached.";
    }
    return "The link failed.";
}

} // namespace

HookWireError::HookWireError(Kind kind)
    : Error(sentence(kind))
    , kind_(kind) {}

} // namespace corvane
