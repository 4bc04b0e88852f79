#pragma once

#include "domain/hook/HookPeer.hpp"
#include "domain/hook/HookRequest.hpp"

#include <cstdint>
#include <string_view>

namespace corvane {

// Whether the agent process that a Cursor hook request names (its id and start-time key) is the
// process that connected to the hook socket, or one of that process's ancestors within the 10
// generations that the hook tool's own search walks. The request's report of its agent is the
// sender's word; the peer comes from the kernel, so a program of the same user cannot name a
// running Cursor agent it does not descend from. Reads the kernel's process records afresh.
bool isHookCallerOrAncestor(std::int32_t peer, std::int32_t agentProcess, std::string_view agentBirth);

// That check for one hook request, made as the request arrives, while the hook tool that sent it
// still runs: a hook recorded after its answer went back may find its sender gone.
struct CursorHookCaller {
    // Whether the request names its agent process and that process is the peer or its ancestor.
    static CursorHookCaller of(const HookRequest& request, const HookPeer& peer);

    bool descends = false;
};

} // namespace corvane
