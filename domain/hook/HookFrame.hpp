#pragma once

#include "domain/core/Hash.hpp"
#include "domain/core/Uuid.hpp"
#include "domain/hook/HookDecision.hpp"

#include <boost/describe/class.hpp>
#include <cstddef>
#include <string_view>
#include <variant>

namespace corvane {

// The messages Corvane sends back on a hook connection: first an acknowledgement, then the
// decision, each naming the request by its id.
namespace hookframe {

// The largest body of any frame on the hook socket, in both directions: 1 MiB + 64 KiB.
inline constexpr std::size_t maximumBytes = 0x110000;

// The server has read and accepted the request.
struct Ack {
    static constexpr std::string_view caseName = "ack";
    static constexpr bool positional = true;
    Uuid id;
    friend bool operator==(const Ack&, const Ack&) = default;
};
BOOST_DESCRIBE_STRUCT(Ack, (), (id))

// The answer to the request.
struct Decision {
    static constexpr std::string_view caseName = "decision";
    static constexpr bool positional = true;
    Uuid id;
    HookDecision decision{};
    friend bool operator==(const Decision&, const Decision&) = default;
};
BOOST_DESCRIBE_STRUCT(Decision, (), (id, decision))

} // namespace hookframe

using HookFrame = std::variant<hookframe::Ack, hookframe::Decision>;

} // namespace corvane

template <>
struct std::hash<corvane::hookframe::Ack> : corvane::RecordHash<corvane::hookframe::Ack> {};
template <>
struct std::hash<corvane::hookframe::Decision> : corvane::RecordHash<corvane::hookframe::Decision> {};
