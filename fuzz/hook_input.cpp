// The hook tool's standard input, read as the tool reads it and then taken as Claude Code's
// permission request and as a Cursor hook event; the requests built from them, and those of input
// that was not read whole, must survive the trip over the hook socket unchanged, and nothing over
// the input bound may be read whole.
#include "domain/approval/Agent.hpp"
#include "domain/core/Error.hpp"
#include "domain/hook/CursorHookEvent.hpp"
#include "domain/hook/HookFrame.hpp"
#include "domain/hook/HookPayload.hpp"
#include "domain/hook/HookRequest.hpp"
#include "domain/json/Codec.hpp"
#include "fuzz/FuzzCheck.hpp"
#include "hook/CursorHook.hpp"
#include "hook/HookInput.hpp"
#include "hook/HookProcess.hpp"
#include "platform/RandomIdSource.hpp"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <sys/mman.h>
#include <unistd.h>
#include <utility>

namespace corvane {
namespace {

hook::HookInput readAsStandardInput(const std::uint8_t* data, std::size_t size) {
    const int input = ::memfd_create("hook-input", MFD_CLOEXEC);
    fuzz::require(input >= 0, "the input can be held in a file");
    fuzz::require(::write(input, data, size) == static_cast<ssize_t>(size) &&
                      ::lseek(input, 0, SEEK_SET) == 0,
                  "the input is written whole");
    hook::HookInput read =
        hook::readHookInput(std::chrono::steady_clock::now() + std::chrono::hours(1), input);
    ::close(input);
    return read;
}

void requireRoundTrip(const HookRequest& request) {
    fuzz::require(json::decodeText<HookRequest>(json::encodeText(request)) == request,
                  "a request reaches the application unchanged");
}

void asClaudeCode(const hook::HookInput& input) {
    HookPayload payload;
    try {
        if (input.document)
            payload = json::decode<HookPayload>(*input.document);
    } catch (const Error&) {
        return;
    }
    const HookRequest request =
        input.forSending(HookRequest(platform::randomUuid(), Agent::claudeCode, std::move(payload), {}, 118),
                         hook::RunTime(118, 119));
    fuzz::require(json::encodeText(request).size() <= hookframe::maximumBytes, "a request fits its frame");
    requireRoundTrip(request);
}

void asCursor(const json::Json& document) {
    CursorHookEvent event;
    try {
        event = json::decode<CursorHookEvent>(document);
    } catch (const Error&) {
        return;
    }
    (void)event.supportedPermissionInput();
    (void)event.output(true);
    requireRoundTrip(hook::cursorHookRequest(event.forwarded(), {}));
}

} // namespace
} // namespace corvane

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace corvane;
    const hook::HookInput input = readAsStandardInput(data, size);
    const bool oversized = size > HookPayload::maximumBytes;
    fuzz::require(input.wholeBytes == (oversized ? std::optional(size) : std::nullopt),
                  "the size of input over 1 MiB is kept, whole");
    fuzz::require(!(input.document && input.unreadable), "input is a document or unreadable, not both");
    fuzz::require(input.document || input.unreadable || oversized, "input within 1 MiB is read or refused");
    asClaudeCode(input);
    if (input.document)
        asCursor(*input.document);
    return 0;
}
