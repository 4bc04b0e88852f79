#pragma once

#include "domain/core/Uuid.hpp"

#include <boost/describe/class.hpp>
#include <string_view>
#include <variant>

namespace corvane {

// The hook's last word on a connection, sent after an allow when its request said it would
// (HookRequest::sendsReceipt): whether it passes the answer on to its agent, or its deadline
// passed before the answer reached it, so that the agent asks the user. A hook that gives up
// waiting at its deadline says the latter whatever Corvane did meanwhile. Each names the request
// by its id, in the enumeration form of the frames.
namespace hookreceipt {

// The hook got the answer within its deadline and passes it on.
struct Delivered {
    static constexpr std::string_view caseName = "delivered";
    static constexpr bool positional = true;
    Uuid id;
    friend bool operator==(const Delivered&, const Delivered&) = default;
};
BOOST_DESCRIBE_STRUCT(Delivered, (), (id))

// The hook's deadline passed before the answer reached it: it passes nothing on.
struct Missed {
    static constexpr std::string_view caseName = "missed";
    static constexpr bool positional = true;
    Uuid id;
    friend bool operator==(const Missed&, const Missed&) = default;
};
BOOST_DESCRIBE_STRUCT(Missed, (), (id))

} // namespace hookreceipt

using HookReceipt = std::variant<hookreceipt::Delivered, hookreceipt::Missed>;

} // namespace corvane
