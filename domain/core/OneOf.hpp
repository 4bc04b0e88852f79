#pragma once

#include <concepts>

namespace corvane {

// Whether the type is one of the listed types: how a visit over a variant groups its cases.
template <class Case, class... Cases>
concept OneOf = (std::same_as<Case, Cases> || ...);

} // namespace corvane
