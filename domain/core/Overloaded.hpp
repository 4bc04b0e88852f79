#pragma once

namespace corvane {

// One visitor out of several callables, for std::visit over a variant: each alternative goes to
// the callable that takes it. With one callable per alternative and no generic one, a new
// alternative fails to compile until every visit handles it.
template <class... Handlers>
struct Overloaded : Handlers... {
    using Handlers::operator()...;
};
template <class... Handlers>
Overloaded(Handlers...) -> Overloaded<Handlers...>;

} // namespace corvane
