#pragma once

#include <cstdint>
#include <optional>

namespace corvane {

// The process at the other end of the hook socket, as the kernel named it when the hook tool
// connected. It travels beside a HookRequest, never inside it: what the request says about its
// own sender is the sender's word, the peer is the kernel's.
struct HookPeer {
    std::optional<std::int32_t> processID; // absent when the kernel could not tell

    friend bool operator==(const HookPeer&, const HookPeer&) = default;
};

} // namespace corvane
