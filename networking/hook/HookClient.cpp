#include "networking/hook/HookClient.hpp"

#include "domain/hook/HookFrame.hpp"
#include "domain/json/Codec.hpp"
#include "networking/socket/HookSocket.hpp"
#include "networking/socket/LocalSocket.hpp"

namespace corvane::HookClient {
namespace {

HookFrame readHookFrame(const platform::FileDescriptor& socket, Deadline deadline) {
    return json::decodeText<HookFrame>(HookSocket::readFrame(socket, HookSocket::maximumBytes, deadline));
}

std::optional<HookDecision> exchange(const HookRequest& request, const std::filesystem::path& socket,
                                     double ackTimeout) {
    const platform::FileDescriptor connection = connectLocalSocket(socket, deadlineAfter(ackTimeout));
    // The request never goes to a server run by another user.
    if (!peerIsCurrentUser(connection.get()))
        return std::nullopt;
    HookSocket::writeFrame(json::encodeText(request), connection, HookSocket::maximumBytes);
    // The wait for the acknowledgement counts against the request's deadline.
    const Deadline start = std::chrono::steady_clock::now();
    const HookFrame ack = readHookFrame(connection, deadlineAfter(start, ackTimeout));
    if (ack != HookFrame(hookframe::Ack{request.id}))
        return std::nullopt;
    const HookFrame answer = readHookFrame(connection, deadlineAfter(start, request.deadline));
    const auto* decision = std::get_if<hookframe::Decision>(&answer);
    if (decision == nullptr || decision->id != request.id)
        return std::nullopt;
    return decision->decision;
}

} // namespace

std::optional<HookDecision> request(const HookRequest& request, const std::filesystem::path& socket,
                                    double ackTimeout) noexcept {
    try {
        return exchange(request, socket, ackTimeout);
    } catch (...) {
        // Whatever failed, the agent gets no decision and shows its own prompt.
        return std::nullopt;
    }
}

} // namespace corvane::HookClient
